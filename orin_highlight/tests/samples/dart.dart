import 'dart:math';

/// A point in the plane.
class Point {
  final double x, y;
  const Point(this.x, this.y);
  double distanceTo(Point other) => sqrt(pow(x - other.x, 2) + pow(y - other.y, 2));
}

void main() async {
  var p = Point(1.5, 0x10.toDouble());
  // print it
  print('distance: ${p.distanceTo(const Point(0, 0))} \$ok');
  final raw = r'no $escape\n';
  if (p.x > 1 && raw != null) print("done\t$raw");
}
