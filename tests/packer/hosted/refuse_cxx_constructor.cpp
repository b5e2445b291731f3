// A hosted program written in C++ with a static object that has a constructor (and no
// destructor), which the packer refuses as it does a C constructor.
extern "C" int main(void);
struct Counter {
  int value;
  Counter() : value(3) {}
};
static Counter gCounter;
extern "C" int main(void) { return gCounter.value; }
