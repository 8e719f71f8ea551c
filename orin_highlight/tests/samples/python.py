#!/usr/bin/env python3
"""A small example module."""
import os

# A greeter class.
class Greeter:
    def __init__(self, name="world"):
        self.name = name

    @property
    def greeting(self):
        return f"Hello, {self.name}!\n"

def main():
    g = Greeter()
    raw = r"C:\path"
    big = 1_000_000 + 0x1F + 3.5e2 + 2j
    if g.greeting and big > 0 and not None:
        print(g.greeting, raw, b'bytes', len([True, False]))

main()
