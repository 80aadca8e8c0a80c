#pragma once

namespace kvl {
// The name that RFC 6761 reserves for the local host.
inline constexpr char kLoopbackHostName[] = "localhost";
}  // namespace kvl

// This computer's DNS host name in UTF-8, kept in a process-wide buffer. Empty when it cannot be
// read, or is only the loopback name.
const char* kvl_net_local_hostname();

// The path of the hosts file, in a process-wide buffer. Empty when the Windows folder is unknown.
const char* kvl_net_hosts_file_path();

// Looks a host up in a list of patterns separated by white space or commas. In a pattern, '*'
// stands for one or more characters up to the host's end, and a leading '!' excludes. The first
// pattern that matches decides; when none does, the host is not in the list.
bool kvl_net_host_in_list(const char* host, const char* list);
