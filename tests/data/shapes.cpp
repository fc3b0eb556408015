// A C++ module with the kinds of names a library's symbols hold: classes
// with virtual members, templates, operators, string literals, namespaces,
// static data and C functions with each i386 calling convention.
namespace geometry {

struct Point {
  int x;
  int y;
  Point operator+(const Point& other) const { return {x + other.x, y + other.y}; }
  bool operator==(const Point& other) const { return x == other.x && y == other.y; }
  Point& operator+=(const Point& other);
  // Index 0 gives x and each other index gives y, so no index is out of range. The reference lets
  // a caller write into the point.
  int& operator[](int index) { return index == 0 ? x : y; }
};

Point& Point::operator+=(const Point& other) {
  x += other.x;
  y += other.y;
  return *this;
}

class Shape {
 public:
  Shape();
  virtual ~Shape();
  virtual double Area() const = 0;
  static int count;

 protected:
  const char* name_;
};

int Shape::count = 0;
Shape::Shape() : name_("shape, plain") { ++count; }
Shape::~Shape() { --count; }

class Circle final : public Shape {
 public:
  // The Shape constructor runs first and sets name_ to "shape, plain"; the body then replaces it,
  // because a base class member cannot stand in this initializer list.
  explicit Circle(double radius) : radius_(radius) { name_ = "circle"; }
  double Area() const override { return 3.14159 * radius_ * radius_; }

 private:
  double radius_;
};

template <class T, int N>
struct Buffer {
  T items[N];
  T Sum() const {
    T total{};
    for (int i = 0; i < N; ++i) total += items[i];
    return total;
  }
};

// Declared here because Largest<Point> is instantiated before the definition below and needs it.
bool operator<(const Point& a, const Point& b);

// Equal values give a. For Points x alone decides, so (1,5) and (1,9) give (1,5).
template <class T>
T Largest(T a, T b) { return a < b ? b : a; }

template struct Buffer<int, 4>;
template struct Buffer<double, 2>;
template Point Largest<Point>(Point, Point);

bool operator<(const Point& a, const Point& b) { return a.x < b.x; }

}  // namespace geometry

geometry::Shape* MakeCircle(double radius) { return new geometry::Circle(radius); }
const wchar_t* WideGreeting() { return L"hello, wide world"; }
const char* Greeting() { return "hello, world"; }
void* operator new(unsigned int size, void* place) noexcept;

extern "C" int __cdecl plain_c(int a) { return a + 1; }
extern "C" int __stdcall std_call(int a, int b) { return a + b; }
extern "C" int __fastcall fast_call(int a, int b) { return a - b; }
extern "C" int c_data = 3;

int UsePoints(geometry::Point a, geometry::Point b) {
  geometry::Point sum = a + b;
  // The bool adds 0 or 1 to the y of the sum: (1,2) and (3,4) make (4,6), which differs from a, so
  // the result is 0 + 6 = 6.
  return (sum == a) + sum[1];
}
