// What only the hosts ask of POSIX beyond children and the terminal: the
// program's folder, the processors.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "hosts/host_os.h"

namespace stl2wrl::os {

// An open takes the lowest free descriptor: in order from 0, that is the
// missing one being filled. /dev/full refuses writes as a closed stream
// does; where it is missing, /dev/null takes them.
void open_missing_standard_streams() {
  struct Stream {
    int descriptor;
    const char* device;
    int flags;
  };
  constexpr Stream kStreams[] = {{STDIN_FILENO, "/dev/null", O_RDONLY},
                                 {STDOUT_FILENO, "/dev/full", O_WRONLY},
                                 {STDERR_FILENO, "/dev/full", O_WRONLY}};
  for (const Stream& stream : kStreams) {
    if (fcntl(stream.descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    int opened = open(stream.device, stream.flags);
    if (opened < 0) opened = open("/dev/null", stream.flags);
    if (opened >= 0 && opened != stream.descriptor) close(opened);
  }
}

std::string program_folder() {
  char path[PATH_MAX];
  // readlink adds no terminating NUL, so the string below is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string folder(path, static_cast<std::size_t>(length));
  const std::size_t slash = folder.find_last_of('/');
  if (slash == std::string::npos) return {};
  // "/opt/x/tool" gives "/opt/x"; "/tool" keeps its slash and gives "/", since an empty result
  // means failure.
  folder.resize(slash == 0 ? 1 : slash);
  return folder;
}

bool change_directory(const std::string& folder) {
  return chdir(folder.c_str()) == 0;
}

int processor_count() {
  cpu_set_t set;
  // The mask holds the processors this process may run on, perhaps fewer than are online. The call
  // fails where the kernel's mask outgrows cpu_set_t; the online count then serves.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace stl2wrl::os
