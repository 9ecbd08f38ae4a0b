// Memory of this process and every process below it (the web engine's helpers), from /proc.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace pelora::example {

// The sum over the tree of one /proc/<pid>/status field in KiB: "VmHWM:" (each process's peak) or "VmRSS:" (now).
inline long processTreeKiB(const std::string& field) {
  std::map<int, int> parent;
  std::map<int, long> value;
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  while (dirent* e = readdir(proc)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream status(std::string("/proc/") + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) parent[pid] = std::atoi(line.c_str() + 5);
      if (line.rfind(field, 0) == 0) value[pid] = std::atol(line.c_str() + field.size());
    }
  }
  closedir(proc);
  long total = 0;
  for (auto& [pid, kib] : value) {
    for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == getpid()) {
        total += kib;
        break;
      }
    }
  }
  return total;
}

}  // namespace pelora::example
