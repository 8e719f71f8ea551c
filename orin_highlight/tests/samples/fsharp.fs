module Demo

/// Adds one.
let inc x = x + 1

(* a block comment *)
type Shape =
    | Circle of radius: float
    | Square of side: float

let area shape =
    match shape with
    | Circle r -> 3.14 * r * r
    | Square s -> s * s

// print
printfn "area: %f\n" (area (Circle 2.0))
let name = "world"
let greeting = $"Hello {name}!"
let big = 0x1F + 100L
