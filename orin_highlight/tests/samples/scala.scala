package demo

/** A greeter. */
case class Greeter(name: String = "world") {
  def greet(times: Int): String = {
    // repeat it
    val text = s"Hello, $name! ${times * 2}\n"
    text * times
  }
}

object Main extends App {
  val g = Greeter()
  val big = 1_000_000L + 0x1F
  /* print */
  if (big > 3.5 && g != null) println(g.greet(2) + 'c')
}
