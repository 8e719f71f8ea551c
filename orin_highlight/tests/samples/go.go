package main

import (
	"fmt"
	"strings"
)

// Greeter greets people.
type Greeter struct {
	Name string
}

func (g *Greeter) Greet(times int) string {
	raw := `raw \n text`
	s := fmt.Sprintf("Hello, %s!\n", g.Name)
	/* repeat it */
	return strings.Repeat(s, times) + raw + string('x')
}

func main() {
	g := &Greeter{Name: "world"}
	if n := len(g.Greet(2)); n > 0x10 && true {
		fmt.Println(n, 1_000, 3.5, nil)
	}
}
