// A tiny library for the SharedLibrary tests: one C export.
extern "C" __attribute__((visibility("default"))) int k32_test_answer(int x)
{
    return 2 * x + 1;
}
