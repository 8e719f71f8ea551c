const std = @import("std");

/// A point.
const Point = struct {
    x: f64,
    y: f64,

    pub fn add(self: Point, other: Point) Point {
        return .{ .x = self.x + other.x, .y = self.y + other.y };
    }
};

// The entry point.
pub fn main() !void {
    const p = Point{ .x = 1.5, .y = 0x10 };
    var count: u32 = 1_000;
    count += 1;
    if (count > 3 and true) std.debug.print("point: {d}\n", .{p.add(p).x});
    const c = 'z';
    _ = c;
}
