/*
 * Checks the --port int against 1..65535 before narrowing it. The error is built by hand with the
 * option name and the long prefix, so it reads like the parser's own "--port" message.
 */
#include "gettoken/port_option.h"

#include <string>

#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>

namespace po = boost::program_options;

uint16_t checkedPort(int value) {
  if (value < 1 || value > 65535) {
    po::invalid_option_value error(std::to_string(value));
    error.set_option_name("port");
    error.set_prefix(po::command_line_style::allow_long);
    throw error;
  }
  return static_cast<uint16_t>(value);
}
