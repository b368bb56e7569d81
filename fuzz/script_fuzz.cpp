// Fuzz target: any bytes as a script parse into commands or one error naming the line.
#include <cstdint>
#include <string>
#include <vector>

#include "app/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<bd::ScriptCommand> commands;
  std::string error;
  if (!bd::ParseScript(text, "fuzz.txt", commands, error) && error.empty()) __builtin_trap();
  return 0;
}
