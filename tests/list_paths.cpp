// Lists the conversion paths of this build, one a line: the name, then a
// tab and "runs" where this processor runs it, or the reason it does not.
// The script tests ask it which paths to run on.

#include <cstdio>

#include "lib/stages/conversion_path.hpp"

using namespace planejoin;

int main() {
  for (const conversion_path& path : conversion_paths()) {
    std::printf("%s\t%s\n", path.name,
                path.unavailable == nullptr ? "runs" : path.unavailable);
  }
  return 0;
}
