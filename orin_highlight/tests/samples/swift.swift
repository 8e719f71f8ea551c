import Foundation

/// A greeter.
struct Greeter {
    let name: String

    func greet(times: Int) -> String {
        // repeat it
        let text = "Hello, \(name)! \(times * 2)\n"
        return String(repeating: text, count: times)
    }
}

/* main */
let g = Greeter(name: "world")
let big = 1_000_000 + 0x1F
if big > 3 && true { print(g.greet(times: 2), nil as String?) }
