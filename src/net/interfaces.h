// The machine's network interfaces, as the operating system lists them.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace corvane::net {

struct InterfaceAddress {
  std::string ip;         // numeric text, "192.168.1.20" or "fe80::1" (no zone)
  int prefix_length = 0;  // bits of the network part, 24 for 255.255.255.0
};

struct Interface {
  std::string name;
  int index = 0;
  bool up = false;
  bool loopback = false;
  bool broadcast = false;  // the link supports broadcast
  /// "aa:bb:cc:dd:ee:ff" in lower case; empty when the interface has none (loopback).
  std::string hardware_address;
  std::vector<InterfaceAddress> addresses;  // IPv4 and IPv6, in the system's order
};

/// Every interface, in the system's order. Error: "list interfaces: <reason>".
Expected<std::vector<Interface>> Interfaces();

}  // namespace corvane::net
