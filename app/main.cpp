#include "app/run.hpp"

using namespace planejoin;

// POSIX streams carry bytes untranslated, so the standard streams are in
// binary mode already and nothing needs switching before the run.
int main(int argc, char** argv) {
  run(argc, argv, fastest_conversion_path());
}
