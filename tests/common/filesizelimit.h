#pragma once
// The soft file-size limit of this process (and of what it starts), put back
// when the object goes: files that may not grow past a size, as on a nearly
// full disk, without a disk of the test's own. Ignore SIGXFSZ beside it, so
// that a write past the limit fails with EFBIG instead of ending the process.
#include <sys/resource.h>

namespace cvtest {

struct FileSizeLimit {
    rlimit saved{};
    FileSizeLimit() { getrlimit(RLIMIT_FSIZE, &saved); }
    explicit FileSizeLimit(rlim_t bytes) : FileSizeLimit() { set(bytes); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    void set(rlim_t bytes)
    {
        rlimit r = saved;
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
};

} // namespace cvtest
