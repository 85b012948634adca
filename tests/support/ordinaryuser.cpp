/*
 * Takes the capabilities that override file permissions out of the thread's effective set on
 * construction and puts the saved set back on destruction.
 */
#include "ordinaryuser.h"

#include <linux/capability.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits each set into two 32-bit words; the three bits used here are all in the
    // first.
    __user_cap_data_struct data[2]{};
};

bool get(Capabilities& c)
{
    return syscall(SYS_capget, &c.header, c.data) == 0;
}

bool set(Capabilities& c)
{
    return syscall(SYS_capset, &c.header, c.data) == 0;
}

constexpr unsigned int overriding = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

} // namespace

OrdinaryUser::OrdinaryUser()
{
    if (geteuid() != 0)
        return;
    Capabilities c;
    if (!get(c))
        throw std::runtime_error("capget failed");
    effective = c.data[0].effective;
    // The permitted set keeps these bits, which is what lets the destructor raise them again.
    c.data[0].effective &= ~overriding;
    if (!set(c))
        throw std::runtime_error("capset failed");
    dropped = true;
}

OrdinaryUser::~OrdinaryUser()
{
    if (!dropped)
        return;
    Capabilities c;
    if (get(c)) {
        c.data[0].effective = effective;
        set(c);
    }
}
