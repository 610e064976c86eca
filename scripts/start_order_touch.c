// Preloaded by scripts/start_order: records where a start first reads each 64-byte line of one
// library's read-only data, or with TOUCH_EXEC set of its code (TOUCH_LIB names the library;
// TOUCH_OUT.<pid> gets "offset pc" lines). The segment is made inaccessible; a fault opens the
// page for one single-stepped instruction and closes it again, until the page has been used often
// enough that what it holds is known.
#define _GNU_SOURCE
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

enum { Pages = 1 << 16, Limit = 2000, Pending = 16 };
static uintptr_t lo, hi, base;
static int code, open_prot = PROT_READ;
static int outfd = -1;
static unsigned short reads[Pages];
static unsigned char seen[Pages * 64 / 8];
static __thread uintptr_t pending[Pending];
static __thread int npending;
static struct sigaction previous;

static void hex(char *p, uintptr_t v) {
    for (int i = 15; i >= 0; --i, v >>= 4)
        p[i] = "0123456789abcdef"[v & 15];
}

static void onFault(int sig, siginfo_t *si, void *context) {
    ucontext_t *uc = context;
    uintptr_t a = (uintptr_t)si->si_addr;
    if (a < lo || a >= hi) {
        sigaction(SIGSEGV, &previous, NULL); // not ours: fault again as it would have
        return;
    }
    uintptr_t page = a & ~(uintptr_t)4095;
    size_t line = (a - lo) >> 6;
    if (!(seen[line >> 3] & (1 << (line & 7)))) {
        seen[line >> 3] |= 1 << (line & 7);
        char text[34];
        hex(text, a - base);
        text[16] = ' ';
        hex(text + 17, (uintptr_t)uc->uc_mcontext.gregs[REG_RIP] - base);
        text[33] = '\n';
        if (write(outfd, text, sizeof text) < 0) {
        }
    }
    mprotect((void *)page, 4096, open_prot);
    if (++reads[(page - lo) >> 12] < Limit && npending < Pending) {
        pending[npending++] = page;
        uc->uc_mcontext.gregs[REG_EFL] |= 0x100; // trap after this one instruction
    }
}

static void onStep(int sig, siginfo_t *si, void *context) {
    ucontext_t *uc = context;
    for (int i = 0; i < npending; ++i)
        mprotect((void *)pending[i], 4096, PROT_NONE);
    npending = 0;
    uc->uc_mcontext.gregs[REG_EFL] &= ~0x100;
}

static int findSegment(struct dl_phdr_info *info, size_t size, void *data) {
    const char *want = getenv("TOUCH_LIB");
    if (!want || !strstr(info->dlpi_name, want))
        return 0;
    base = info->dlpi_addr;
    for (int i = 0; i < info->dlpi_phnum && !lo; ++i) {
        const ElfW(Phdr) *p = &info->dlpi_phdr[i];
        // The code, or the read-only segment after it (the first one holds the loader's tables).
        int wanted = code ? (p->p_flags & PF_X) != 0 : !(p->p_flags & (PF_X | PF_W)) && p->p_offset > 0;
        if (p->p_type == PT_LOAD && wanted) {
            lo = (base + p->p_vaddr) & ~(uintptr_t)4095;
            hi = (base + p->p_vaddr + p->p_memsz + 4095) & ~(uintptr_t)4095;
        }
    }
    return 1;
}

__attribute__((constructor(101))) static void start(void) {
    const char *out = getenv("TOUCH_OUT");
    if (!out)
        return;
    code = getenv("TOUCH_EXEC") != NULL;
    if (code)
        open_prot = PROT_READ | PROT_EXEC;
    dl_iterate_phdr(findSegment, NULL);
    if (!lo || ((hi - lo) >> 12) > Pages)
        return;
    char path[4096];
    snprintf(path, sizeof path, "%s.%d", out, (int)getpid());
    outfd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sa.sa_sigaction = onFault;
    sigaction(SIGSEGV, &sa, &previous);
    sa.sa_sigaction = onStep;
    sigaction(SIGTRAP, &sa, NULL);
    mprotect((void *)lo, hi - lo, PROT_NONE);
}
