#!/usr/bin/env groovy
// A Jenkins-like script
@Grab('org.example:lib:1.0')
import java.util.List

class Greeter {
    String name = "world"
    def greet(int times) {
        /* repeat */
        return "Hello, ${name}!\n" * times
    }
}

def g = new Greeter()
println g.greet(2) + 'single' + 42L + 0x1F
