// Host network facts that scripts may ask for.
#pragma once
#include <cstddef>

int network_get_local_address(char *buffer, size_t size); // first non-loopback IPv4 text, else IPv6; 0 when none or it does not fit
