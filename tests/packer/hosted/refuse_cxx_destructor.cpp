// A hosted program written in C++ with a static object that has a destructor, which
// the packer refuses, naming the static object rather than the C++ library.
extern "C" int main(void);
static volatile int gLeft;
struct Counter {
  int value;
  Counter() : value(3) {}
  ~Counter() { gLeft = value; }
};
static Counter gCounter;
extern "C" int main(void) { return gCounter.value; }
