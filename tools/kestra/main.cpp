#include <cstdio>

int main() {
  std::puts("kestra: the command-line tool is being built");
  return 0;
}
