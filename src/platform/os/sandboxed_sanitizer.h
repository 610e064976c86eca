#pragma once
// For a program of ours that runs inside the sandbox (quarnhold-sandbox, the sandbox's test
// probe); include it in one source of that program alone. In a build under AddressSanitizer its
// leak check at exit stops the process's threads with ptrace, which the sandbox's system-call
// filter refuses: every run would end in the checker's own error, so it is off there. The
// sandbox passes none of the app's environment in, ASAN_OPTIONS neither, so it is set here.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QH_SANDBOXED_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QH_SANDBOXED_ASAN 1
#endif

#ifdef QH_SANDBOXED_ASAN
extern "C" const char *__asan_default_options() { return "detect_leaks=0"; }
#endif
