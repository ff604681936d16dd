/*
 * Runs the plughost command line on the standard streams, returning its result.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/plughost/Cli.h"

int main(int argc, char** argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  return plughost::runPlughost(args, std::cout, std::cerr);
}
