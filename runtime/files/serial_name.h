#pragma once
// Serial-port device names: "COM", a port number from 1 to 255 and a colon,
// then the port's options. Every other name is a plain file name.

#include <string_view>

namespace stl2wrl {

enum class DeviceName { plain_file, serial_port, malformed_serial_port };

DeviceName classify_device_name(std::string_view name);

}  // namespace stl2wrl
