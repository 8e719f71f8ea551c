package demo

/** A greeter. */
data class Greeter(val name: String = "world") {
    fun greet(times: Int): String {
        // repeat it
        val text = "Hello, $name! ${times * 2}\n"
        return text.repeat(times)
    }
}

fun main() {
    val g = Greeter()
    val big = 1_000_000L + 0x1F
    val raw = """raw $big text"""
    if (big > 3.5 && g != null) println(g.greet(2) + raw + 'c')
}
