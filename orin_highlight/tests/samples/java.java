package demo;

import java.util.List;

/** A greeter. */
@SuppressWarnings("unused")
public final class Greeter {
    private static final int MAX = 0x10;
    private final String name;

    public Greeter(String name) { this.name = name; }

    public String greet(int times) {
        // repeat the greeting
        String text = "Hello, \"" + name + "\"!\n";
        char c = '\t';
        long big = 1_000_000L;
        return times > 0 && big > 3.5 ? text.repeat(times) + c : null;
    }
}
