defmodule Demo.Greeter do
  @moduledoc """
  Greets people.
  """
  @default "world"

  # Greets one person.
  def greet(name \\ @default) when is_binary(name) do
    pattern = ~r/ab+c/i
    words = ~w(alpha beta)
    IO.puts("Hello, #{name}!\n")
    {:ok, 42, 0x1F, 3.14, pattern, words, ?a}
  end

  defp private_thing, do: nil |> is_nil()
end
