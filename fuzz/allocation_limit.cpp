// One allocation of more than 1 GB fails, as it does in a 32-bit process: a
// read buffer of 2^31-1 bytes is null in either build, which the class must
// handle. (A 2 GB buffer that ASan gives it costs 256 MB of shadow to poison,
// when made and again when freed: the work of some hundred inputs.) Linked
// into the targets that run the module, so that a reproducer replays with
// the same limit whatever ASAN_OPTIONS says besides.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1024"; }
