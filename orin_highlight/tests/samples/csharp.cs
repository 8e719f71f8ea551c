using System;

namespace Demo
{
    /// <summary>A greeter.</summary>
    public sealed class Greeter
    {
        private readonly string _name = "world";
        public int Count { get; set; } = 0x10;

        public string Greet(int times)
        {
            var path = @"C:\temp\""file""";
            var text = $"Hello {_name}, {times * 2.5m}!\n";
            // count the calls
            Count++;
            return times > 0 ? text : null;
        }
    }
}
