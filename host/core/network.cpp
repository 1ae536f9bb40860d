// The host's own address as others on the network would see it.
#include "core/network.h"

#include <SDL.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

static int network_format_address(const struct sockaddr *addr, char *text, size_t size);

// Walks the interface list once and keeps the first usable IPv4 and the first usable IPv6 address,
// stopping early once it has both.
int network_get_local_address(char *buffer, size_t size)
{
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    char ipv4[NI_MAXHOST] = "";
    char ipv6[NI_MAXHOST] = "";
    for (struct ifaddrs *entry = list; entry && !(ipv4[0] && ipv6[0]); entry = entry->ifa_next) {
        // Skips entries with no name or no address, and the interface named "lo".
        if (!entry->ifa_name || SDL_strcmp(entry->ifa_name, "lo") == 0 || !entry->ifa_addr) {
            continue;
        }
        const int family = entry->ifa_addr->sa_family;
        char text[NI_MAXHOST];
        // A 127.x address is skipped on any interface, not only on "lo".
        if (family == AF_INET && !ipv4[0] && network_format_address(entry->ifa_addr, text, sizeof(text)) &&
            SDL_strncmp(text, "127.", 4) != 0) {
            SDL_strlcpy(ipv4, text, sizeof(ipv4));
        } else if (family == AF_INET6 && !ipv6[0] && network_format_address(entry->ifa_addr, text, sizeof(text)) &&
                   SDL_strcmp(text, "::1") != 0) {
            SDL_strlcpy(ipv6, text, sizeof(ipv6));
        }
    }
    freeifaddrs(list);
    // IPv4 is preferred. When nothing was found, or the text with its NUL doesn't fit in size, the
    // result is 0 and the buffer is left untouched.
    const char *chosen = ipv4[0] ? ipv4 : ipv6;
    if (!chosen[0] || SDL_strlen(chosen) >= size) {
        return 0;
    }
    SDL_strlcpy(buffer, chosen, size);
    return 1;
}

static int network_format_address(const struct sockaddr *addr, char *text, size_t size)
{
    // Only AF_INET and AF_INET6 addresses reach this call. NI_NUMERICHOST gives numeric text
    // without a name lookup.
    const socklen_t len = addr->sa_family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
    return getnameinfo(addr, len, text, (socklen_t)size, nullptr, 0, NI_NUMERICHOST) == 0;
}
