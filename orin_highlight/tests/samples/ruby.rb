#!/usr/bin/env ruby
# A greeter.
class Greeter
  attr_reader :name

  def initialize(name = "world")
    @name = name
  end

  def greet(times)
    text = "Hello, #{@name}!\n"
    words = %w[alpha beta]
    pattern = %r{ab+c}i
    (text * times) + words.join(',') + pattern.source
  end
end

=begin
block comment
=end
g = Greeter.new
puts g.greet(2) if g.name =~ /w/ && 0x1F > 3.5
puts 'single', :symbol, nil
