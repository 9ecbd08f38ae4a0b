// GTK and the web engine keep caches for the process's life, which LeakSanitizer would report at exit: they are not
// leaks of ours. Set here rather than in each test's environment; an ASAN_OPTIONS given at run time still wins.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
