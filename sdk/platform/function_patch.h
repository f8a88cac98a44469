// Replacing a function of a shared library for the whole process.
//
//   void* real = vell::platform::FindLibraryFunction("libc.so.6", "connect");
//   int patched = vell::platform::PatchCallSlots("connect", reinterpret_cast<void*>(&MyConnect));
//
// FindLibraryFunction looks a function up in one already loaded library (never in the modules
// that interpose it). PatchCallSlots points every relocation slot (PLT jump slots and GOT
// entries) that names `function` in every module loaded now at `replacement`, lazily bound
// slots included; read-only (RELRO) pages are made writable for the write and then restored.
// Modules loaded later keep their own binding. Any thread may call; callers serialise patches.
#ifndef SDK_PLATFORM_FUNCTION_PATCH_H_
#define SDK_PLATFORM_FUNCTION_PATCH_H_

namespace vell {
namespace platform {

// The address of `function` in the loaded library `library` (a soname such as "libc.so.6"),
// or null when the library is not loaded or has no such function.
void* FindLibraryFunction(const char* library, const char* function);

// Points every slot that names `function` at `replacement`; returns how many slots were
// written, or -1 when a slot could not be made writable.
int PatchCallSlots(const char* function, void* replacement);

}  // namespace platform
}  // namespace vell

#endif  // SDK_PLATFORM_FUNCTION_PATCH_H_
