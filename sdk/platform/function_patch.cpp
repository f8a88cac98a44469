/*
 * Redirects calls of a named function by overwriting the pointer slots through which loaded
 * modules reach it. PatchCallSlots passes one PatchRequest through dl_iterate_phdr to PatchModule,
 * which finds a module's symbol, string and relocation tables; PatchRelocations picks the slots by
 * name and WriteSlot stores the new address. The request carries the count and any failure back.
 * Modules loaded later are untouched until the next call.
 */
#include "platform/function_patch.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace vell {
namespace platform {
namespace {

struct PatchRequest {
  const char* function;
  void* replacement;
  int written;
  bool failed;
};

// Dynamic-section pointers are relocated by the loader for ordinary modules but not for the
// vDSO; an address below the load base is still an offset.
uintptr_t Absolute(uintptr_t base, uintptr_t pointer) {
  return pointer < base ? base + pointer : pointer;
}

bool InRange(uintptr_t address, uintptr_t begin, uintptr_t end) {
  return address >= begin && address < end;
}

bool WriteSlot(uintptr_t slot, void* value, uintptr_t relro_begin, uintptr_t relro_end) {
  const uintptr_t page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const bool read_only = InRange(slot, relro_begin, relro_end);
  // mprotect needs a page-aligned address: with 4096-byte pages, slot 0x5048 gives page 0x5000.
  void* page = reinterpret_cast<void*>(slot & ~(page_size - 1));
  if (read_only && mprotect(page, page_size, PROT_READ | PROT_WRITE) != 0)
    return false;
  // Other threads may be calling through the slot meanwhile, so the pointer is replaced in one
  // atomic store.
  __atomic_store_n(reinterpret_cast<void**>(slot), value, __ATOMIC_RELEASE);
  if (read_only)
    mprotect(page, page_size, PROT_READ);
  return true;
}

void PatchRelocations(uintptr_t base, const ElfW(Rela) * relocations, size_t bytes,
                      const ElfW(Sym) * symbols, const char* strings, uintptr_t relro_begin,
                      uintptr_t relro_end, PatchRequest* request) {
  if (!relocations || !symbols || !strings)
    return;
  const size_t count = bytes / sizeof(ElfW(Rela));
  for (size_t i = 0; i < count; ++i) {
    const auto type = ELF64_R_TYPE(relocations[i].r_info);
    // These two types hold a plain function address: JUMP_SLOT for calls through the PLT, GLOB_DAT
    // for addresses read from the GOT.
    if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT)
      continue;
    const auto symbol = ELF64_R_SYM(relocations[i].r_info);
    if (symbol == 0)
      continue;
    if (std::strcmp(strings + symbols[symbol].st_name, request->function) != 0)
      continue;
    // A failed slot doesn't stop the loop, so the remaining slots are still patched.
    if (WriteSlot(base + relocations[i].r_offset, request->replacement, relro_begin, relro_end))
      ++request->written;
    else
      request->failed = true;
  }
}

int PatchModule(dl_phdr_info* info, size_t, void* data) {
  auto* request = static_cast<PatchRequest*>(data);
  const uintptr_t base = info->dlpi_addr;
  const ElfW(Dyn)* dynamic = nullptr;
  uintptr_t relro_begin = 0;
  uintptr_t relro_end = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_DYNAMIC)
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(base + header.p_vaddr);
    if (header.p_type == PT_GNU_RELRO) {
      relro_begin = base + header.p_vaddr;
      relro_end = relro_begin + header.p_memsz;
    }
  }
  if (!dynamic)
    return 0;
  const ElfW(Sym)* symbols = nullptr;
  const char* strings = nullptr;
  const ElfW(Rela)* plt_relocations = nullptr;
  size_t plt_bytes = 0;
  const ElfW(Rela)* relocations = nullptr;
  size_t bytes = 0;
  bool rela = true;
  // The entries may come in any order, so all are collected before patching starts.
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    const uintptr_t value = entry->d_un.d_ptr;
    switch (entry->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym)*>(Absolute(base, value));
        break;
      case DT_STRTAB:
        strings = reinterpret_cast<const char*>(Absolute(base, value));
        break;
      case DT_JMPREL:
        plt_relocations = reinterpret_cast<const ElfW(Rela)*>(Absolute(base, value));
        break;
      case DT_PLTRELSZ:
        plt_bytes = entry->d_un.d_val;
        break;
      case DT_PLTREL:
        rela = entry->d_un.d_val == DT_RELA;
        break;
      case DT_RELA:
        relocations = reinterpret_cast<const ElfW(Rela)*>(Absolute(base, value));
        break;
      case DT_RELASZ:
        bytes = entry->d_un.d_val;
        break;
      default:
        break;
    }
  }
  if (!rela)
    return 0;  // x86-64 modules use RELA only
  PatchRelocations(base, plt_relocations, plt_bytes, symbols, strings, relro_begin, relro_end,
                   request);
  PatchRelocations(base, relocations, bytes, symbols, strings, relro_begin, relro_end, request);
  // Zero tells dl_iterate_phdr to go on to the next module.
  return 0;
}

}  // namespace

void* FindLibraryFunction(const char* library, const char* function) {
  // RTLD_NOLOAD finds the library only if it is already loaded. The handle adds a reference that
  // dlclose drops again, so the address stays valid only while something else keeps the library
  // loaded.
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (!handle)
    return nullptr;
  void* address = dlsym(handle, function);
  dlclose(handle);
  return address;
}

int PatchCallSlots(const char* function, void* replacement) {
  PatchRequest request{function, replacement, 0, false};
  dl_iterate_phdr(&PatchModule, &request);
  // One failed slot gives -1 even if others were written, and those stay patched. Zero means that
  // no module had a matching slot.
  return request.failed ? -1 : request.written;
}

}  // namespace platform
}  // namespace vell
