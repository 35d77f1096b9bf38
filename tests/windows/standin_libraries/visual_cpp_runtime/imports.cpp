// Ties the stand-in speech library to the two Visual C++ runtime libraries
// that the library's own release loads, so that it cannot load where they
// are missing. Nothing calls it.
extern "C" {

__declspec(dllimport) long long _Query_perf_frequency();
__declspec(dllimport) int _IsExceptionObjectToBeDestroyed(void* object);

__declspec(dllexport) void* StandinRuntimeImports(int which) {
  return which == 0 ? reinterpret_cast<void*>(&_Query_perf_frequency)
                    : reinterpret_cast<void*>(&_IsExceptionObjectToBeDestroyed);
}

}  // extern "C"
