// A host for peel.dll, run under wine: loads the module with LoadLibrary as a
// video editor does and checks its exports, calling convention, description
// record, resources, version block and frames, also from two threads at once.
//
//   peel_module_host --acp 950 --hashes frame_hashes.txt [--dll peel.dll]
//
// --acp is the ANSI code page the run expects (950 under LC_ALL=zh_TW.UTF-8,
// 1252 under a Western locale); --hashes is the native build's frame hash file.
// Prints each failure, then "N passed, M failed"; exits 0 only with no failure.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <float.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "frame_requests.h"

namespace {

// Running totals for the whole process. Check() updates them without a lock, so it is called from
// the main thread and not from the rendering threads.
int passed = 0;
int failed = 0;

// Counts one result and prints the message only on failure. It neither stops the run nor returns
// the outcome, so a caller that depends on the condition, such as a non-null pointer, has to test
// it again itself.
void Check(bool ok, const char* format, ...) {
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  std::va_list args;
  va_start(args, format);
  std::printf("FAIL: ");
  std::vprintf(format, args);
  std::printf("\n");
  va_end(args);
}

// Each byte becomes two digits and a space, which with the terminator fills the four-byte buffer
// exactly. The text therefore ends in a space, which only shows in failure messages.
std::string Hex(const void* data, size_t size) {
  std::string text;
  char byte[4];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02X ", static_cast<const uint8_t*>(data)[i]);
    text += byte;
  }
  return text;
}

// ---- calling the exports as a foreign-built host does --------------------

struct CallResult {
  uint32_t value;
  uint32_t poppedByCallee;  // bytes of arguments the callee removed: 0 for cdecl
};

// Calls fn(first, second) from a stack pointer `misalign` bytes below a
// 16-byte boundary (0, 4, 8, 12 cover every position a host may call from: a
// foreign host promises only 4-byte alignment), and measures how many argument
// bytes the callee removed: a cdecl callee removes none.
CallResult CallTwoArguments(const void* fn, uint32_t first, uint32_t second, uint32_t misalign) {
  // The registers carry values both ways: eax brings in the misalignment and takes out the
  // callee's result, while ecx brings in the second argument and takes out the count of removed
  // bytes.
  uint32_t eax = misalign, ecx = second, edx = first;
  // esi keeps the original stack pointer and edi the one just before the call; both survive
  // because an x86 callee must preserve them. The second argument is pushed first, so the first
  // lies at the lower address. After the call, esp minus edi is what the callee removed: 0 for
  // cdecl, 8 for a stdcall function of two arguments. Reloading esp from esi then drops the
  // arguments and the alignment gap, whichever convention was used.
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "andl $-16, %%esp\n\t"
      "subl %%eax, %%esp\n\t"
      "pushl %%ecx\n\t"
      "pushl %%edx\n\t"
      "movl %%esp, %%edi\n\t"
      "call *%%ebx\n\t"
      "movl %%esp, %%ecx\n\t"
      "subl %%edi, %%ecx\n\t"
      "movl %%esi, %%esp\n\t"
      : "+a"(eax), "+c"(ecx), "+d"(edx)
      : "b"(fn)
      : "esi", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
        "xmm7");
  return {eax, ecx};
}

// ---- the module's own tables ---------------------------------------------

const IMAGE_NT_HEADERS32* NtHeaders(HMODULE module) {
  // A module handle is the address where the image is mapped, so offsets stored in its headers can
  // be added to it directly. e_lfanew gives the distance to the PE header.
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

// Hands the two entry points back through the references. Either stays null when its name is not
// exported, and main then skips the checks that would call it.
void CheckExports(HMODULE module, FARPROC& apply, FARPROC& getInfo) {
  apply = GetProcAddress(module, "vxDLLApplyEffect");
  getInfo = GetProcAddress(module, "vxDLLGetEffInfo");
  Check(apply != nullptr, "export vxDLLApplyEffect not found by name");
  Check(getInfo != nullptr, "export vxDLLGetEffInfo not found by name");
  Check(GetProcAddress(module, MAKEINTRESOURCEA(1)) == apply, "ordinal 1 is not vxDLLApplyEffect");
  Check(GetProcAddress(module, MAKEINTRESOURCEA(2)) == getInfo, "ordinal 2 is not vxDLLGetEffInfo");

  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const IMAGE_DATA_DIRECTORY& dir =
      NtHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  // The directory holds an address relative to the image base. Requiring exactly two functions and
  // two names also catches an extra export, which the lookups above would not notice.
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  Check(exports->Base == 1 && exports->NumberOfFunctions == 2 && exports->NumberOfNames == 2,
        "export table: base %lu, %lu functions, %lu names (want 1, 2, 2)", exports->Base,
        exports->NumberOfFunctions, exports->NumberOfNames);
}

// Both exports are called with two arguments at each stack position. vxDLLGetEffInfo takes only
// one, and the extra zero does no harm because a cdecl callee does not look at it or remove it. If
// it were stdcall, poppedByCallee would be 4 instead of 0.
void CheckCallingConvention(FARPROC apply, FARPROC getInfo) {
  for (const uint32_t misalign : {0u, 4u, 8u, 12u}) {
    uint8_t record[300];
    const CallResult info =
        CallTwoArguments(reinterpret_cast<const void*>(getInfo),
                         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)), 0, misalign);
    Check(info.value == 1 && info.poppedByCallee == 0,
          "vxDLLGetEffInfo, stack off by %u: result %u, callee removed %u argument bytes", misalign,
          info.value, info.poppedByCallee);
    const CallResult idle =
        CallTwoArguments(reinterpret_cast<const void*>(apply), 0, 0, misalign);
    Check(idle.value == 1 && idle.poppedByCallee == 0,
          "vxDLLApplyEffect(0, null), stack off by %u: result %u, callee removed %u argument bytes",
          misalign, idle.value, idle.poppedByCallee);
  }
}

// ---- the description record ------------------------------------------------

struct TextField {
  // Places one string resource in the record. The capacity includes the terminating zero, and the
  // field ends at offset plus capacity: string 101 starts at 0x2D, takes 20 bytes and ends at
  // 0x41, where string 103 begins.
  uint32_t id;
  size_t offset, capacity;
  const wchar_t* utf16;
  const char* big5;
};

// The Big5 literals are split before a plain letter such as "a" or "C", because a hex escape would
// otherwise swallow it as one more digit.
const TextField kTextFields[] = {
    {101, 0x2D, 20, L"翻頁-剝落", "\xC2\xBD\xAD\xB6-\xAD\xE9\xB8\xA8"},
    {102, 0x00, 25, L"剝落", "\xAD\xE9\xB8\xA8"},
    {103, 0x41, 129, L"Va 如同被翻頁般地被剝落到一角。",
     "Va \xA6p\xA6P\xB3Q\xC2\xBD\xAD\xB6\xAF\xEB\xA6" "a\xB3Q\xAD\xE9\xB8\xA8\xA8\xEC\xA4@\xA8\xA4\xA1" "C"},
};

// A 32-bit value at a byte offset of the record. The checks read it with memcpy, since the record
// is a plain byte array with no alignment promise.
struct IntegerField {
  size_t offset;
  int32_t value;
};

// The last entry, at 0x108, ends at byte 268, which is where the final range of kUntouched begins.
// A new field here must not overlap those ranges.
const IntegerField kIntegerFields[] = {{0xC4, 0},  {0xC8, 240}, {0xCC, 64}, {0xD0, 64}, {0xD4, 9},
                                       {0xD8, 0},  {0xDC, 1},   {0xF8, 0},  {0x108, 40}};

// Byte ranges the module must never write: [begin, end).
const std::pair<size_t, size_t> kUntouched[] = {
    {0x19, 0x2D}, {0xC2, 0xC4}, {0xE0, 0xF8}, {0xFC, 0x108}, {268, 512}};

// What the field must hold under this code page: the Big5 bytes, or for any
// other page the platform's own conversion of the UTF-16 text.
std::string ExpectedText(const TextField& field, UINT codePage) {
  // The conversion below uses CP_ACP and not the codePage argument, so callers must pass the
  // process's own ANSI code page for the two to agree.
  if (codePage == 950) return field.big5;
  char bytes[256] = {};
  const int n = WideCharToMultiByte(CP_ACP, 0, field.utf16, -1, bytes, sizeof bytes, nullptr, nullptr);
  // With a source length of -1 the returned count includes the terminator, so one is taken off. A
  // failed conversion returns 0 and gives an empty string.
  std::string text(bytes, n > 0 ? n - 1 : 0);
  // Cuts the text to what fits in the field beside its terminator, for example 24 bytes for the
  // 25-byte field of string 102.
  if (text.size() > field.capacity - 1) text.resize(field.capacity - 1);
  return text;
}

// Gives neighbouring bytes different values, starting 0xA5, 0x80, 0xEF, so a stray write of zeros
// or of one repeated byte shows up. CheckUntouched rebuilds the same sequence, so both depend on
// this formula.
void FillPattern(uint8_t* record, size_t size) {
  for (size_t i = 0; i < size; ++i) record[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
}

// Compares each text through its terminator, then each integer. Bytes behind the terminator but
// still inside a text field are not compared, and the gaps between fields are left to
// CheckUntouched.
void CheckRecord(const uint8_t* record, HMODULE module, UINT codePage, const char* when) {
  for (const TextField& field : kTextFields) {
    const std::string want = ExpectedText(field, codePage);
    const char* got = reinterpret_cast<const char*>(record + field.offset);
    const bool ok = std::memcmp(got, want.data(), want.size()) == 0 && got[want.size()] == '\0';
    // The length is bounded by the field's capacity because a wrong record may have no terminator
    // there.
    Check(ok, "%s: string %u is [%s], want [%s]", when, field.id,
          Hex(got, strnlen(got, field.capacity)).c_str(), Hex(want.data(), want.size()).c_str());
    // A second, independent expectation: the same string loaded here with the field's capacity as
    // buffer size, so any shortening by LoadStringA applies to both sides.
    char direct[256] = {};
    LoadStringA(module, field.id, direct, static_cast<int>(field.capacity));
    Check(std::strcmp(direct, got) == 0, "%s: string %u differs from what LoadStringA delivers",
          when, field.id);
  }
  for (const IntegerField& field : kIntegerFields) {
    int32_t value;
    std::memcpy(&value, record + field.offset, 4);
    Check(value == field.value, "%s: integer at 0x%X is %d, want %d", when,
          static_cast<unsigned>(field.offset), value, field.value);
  }
}

// The record must be 512 bytes long and filled by FillPattern before the module wrote to it. Each
// byte counts as a check of its own, so one stray block write can produce many failures.
void CheckUntouched(const uint8_t* record, const char* when) {
  uint8_t pattern[512];
  FillPattern(pattern, sizeof pattern);
  for (const auto& range : kUntouched)
    for (size_t i = range.first; i < range.second; ++i)
      Check(record[i] == pattern[i], "%s: byte 0x%X was written", when, static_cast<unsigned>(i));
}

using GetEffInfoFn = int32_t(__cdecl*)(void*);

void CheckEffInfo(HMODULE module, FARPROC getInfoProc, UINT codePage) {
  const auto getInfo = reinterpret_cast<GetEffInfoFn>(getInfoProc);
  Check(getInfo(nullptr) == 1, "vxDLLGetEffInfo(null) does not return 1");

  uint8_t record[512];
  FillPattern(record, sizeof record);
  Check(getInfo(record) == 1, "vxDLLGetEffInfo does not return 1");
  CheckRecord(record, module, codePage, "first call");
  CheckUntouched(record, "first call");

  // The second call starts from the finished record instead of the pattern, so the module must
  // write the same bytes whatever the buffer held before.
  uint8_t again[512];
  std::memcpy(again, record, sizeof again);
  Check(getInfo(again) == 1, "second vxDLLGetEffInfo does not return 1");
  Check(std::memcmp(again, record, sizeof record) == 0, "a second call changes the record");
}

using EntryFn = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);

// The module entry itself: only process attach may change the stored handle.
void CheckModuleEntry(HMODULE module, FARPROC getInfoProc, UINT codePage) {
  const auto getInfo = reinterpret_cast<GetEffInfoFn>(getInfoProc);
  // The entry point is called directly, without the loader, so that any reason code can be tried
  // while the module stays loaded.
  const auto entry = reinterpret_cast<EntryFn>(
      reinterpret_cast<const uint8_t*>(module) + NtHeaders(module)->OptionalHeader.AddressOfEntryPoint);
  const HINSTANCE stranger = GetModuleHandleW(nullptr);  // the host: no string table
  uint8_t record[512];

  // Reasons 2, 3 and 0 are thread attach, thread detach and process detach. Each call passes the
  // host's handle; if the module stored it, the texts could no longer be loaded and CheckRecord
  // would fail.
  for (const DWORD reason : {DWORD{2}, DWORD{3}, DWORD{0}}) {
    Check(entry(stranger, reason, nullptr) == 1, "entry reason %lu does not return 1", reason);
    FillPattern(record, sizeof record);
    getInfo(record);
    CheckRecord(record, module, codePage, "after entry reasons 0, 2, 3");
  }

  // Process attach does store the handle, so the module now looks for its strings in the host. The
  // texts must come out empty, while the integers and the untouched bytes stay as before.
  Check(entry(stranger, 1, nullptr) == 1, "entry reason 1 does not return 1");
  FillPattern(record, sizeof record);
  Check(getInfo(record) == 1, "vxDLLGetEffInfo without its texts does not return 1");
  for (const TextField& field : kTextFields)
    Check(record[field.offset] == '\0', "text %u loaded from a module that has none", field.id);
  for (const IntegerField& field : kIntegerFields) {
    int32_t value;
    std::memcpy(&value, record + field.offset, 4);
    Check(value == field.value, "without texts: integer at 0x%X is %d", static_cast<unsigned>(field.offset), value);
  }
  CheckUntouched(record, "without texts");

  // Gives the module its own handle back. Without this step it would go on looking for its texts
  // in the host.
  Check(entry(module, 1, nullptr) == 1, "entry reason 1 does not return 1");
  FillPattern(record, sizeof record);
  getInfo(record);
  CheckRecord(record, module, codePage, "handle restored");
}

// ---- resources and version block --------------------------------------------

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR set) {
  // The last parameter carries the address of the caller's set through the Windows callback.
  // Returning TRUE keeps the enumeration going, so a second language would be seen as well.
  reinterpret_cast<std::set<WORD>*>(set)->insert(language);
  return TRUE;
}

BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR set) {
  // Integer names are stored as numbers. A name given as a string becomes the all-ones value,
  // which matches no expected name and so makes the comparison fail.
  reinterpret_cast<std::set<uintptr_t>*>(set)->insert(
      IS_INTRESOURCE(name) ? reinterpret_cast<uintptr_t>(name) : ~uintptr_t{0});
  return TRUE;
}

// Requires one name under the type and one language under that name. Comparing whole sets catches
// both a missing entry and an additional one.
void CheckResourceFiling(HMODULE module, LPCWSTR type, uintptr_t name, const char* what) {
  std::set<uintptr_t> names;
  EnumResourceNamesW(module, type, CollectName, reinterpret_cast<LONG_PTR>(&names));
  Check(names == std::set<uintptr_t>{name}, "%s: %u resource names, want only %u", what,
        static_cast<unsigned>(names.size()), static_cast<unsigned>(name));
  std::set<WORD> languages;
  EnumResourceLanguagesW(module, type, MAKEINTRESOURCEW(name), CollectLanguage,
                         reinterpret_cast<LONG_PTR>(&languages));
  Check(languages == std::set<WORD>{1028}, "%s is not filed under language 1028 alone", what);
  Check(FindResourceExW(module, type, MAKEINTRESOURCEW(name), 1028) != nullptr,
        "%s not found under language 1028", what);
}

void CheckStringTable(HMODULE module) {
  // String resources are stored in blocks of 16, and block n holds the ids from (n - 1) * 16. For
  // id 101, 101 / 16 + 1 is 7, the block of ids 96 to 111.
  CheckResourceFiling(module, MAKEINTRESOURCEW(6) /* string */, 101 / 16 + 1, "string block 7");
  for (const TextField& field : kTextFields) {
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself instead of
    // copying it. That text need not end in a zero, so the returned length is compared before the
    // characters.
    const int length = LoadStringW(module, field.id, reinterpret_cast<LPWSTR>(&text), 0);
    const bool ok = text != nullptr && static_cast<size_t>(length) == std::wcslen(field.utf16) &&
                    std::wmemcmp(text, field.utf16, length) == 0;
    Check(ok, "string %u is not the UTF-16 text (length %d)", field.id, length);
  }
  // The other 13 ids of the block must be empty, so no unexpected text travels along with the
  // three known ones.
  for (uint32_t id = 96; id < 112; ++id) {
    if (id >= 101 && id <= 103) continue;
    const wchar_t* text = nullptr;
    Check(LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0) == 0, "string %u is not empty", id);
  }
}

// Looks the key up under the language and code page pair that CheckVersionBlock requires in
// Translation. The value points into the block, so it is copied out, cut at its terminator. A
// failed lookup gives the marker "<missing>", which the callers compare against like any other
// text.
std::wstring VersionString(const std::vector<uint8_t>& block, const wchar_t* key) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\080404E4\\") + key;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr) return L"<missing>";
  return std::wstring(static_cast<const wchar_t*>(value), wcsnlen(static_cast<const wchar_t*>(value), length));
}

// The resource filing is checked on the loaded module, while the version functions read the file
// at the given path. The path must therefore name the file the module was loaded from.
void CheckVersionBlock(HMODULE module, const wchar_t* path) {
  CheckResourceFiling(module, MAKEINTRESOURCEW(16) /* version */, 1, "version block");
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  Check(size > 0, "GetFileVersionInfoSize finds no version block");
  if (size == 0) return;
  std::vector<uint8_t> block(size);
  Check(GetFileVersionInfoW(path, 0, size, block.data()) != 0, "GetFileVersionInfo fails");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  Check(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
            length >= sizeof *fixed,
        "no fixed version part");
  // Check() does not stop on failure, so the pointer is tested again before it is read.
  if (fixed != nullptr) {
    // Both arrays list the fields in the same order and are compared by index, so a change to one
    // needs the same change in the other. A version keeps its major number in the high word:
    // 0x00030000 is 3.0.
    const DWORD want[] = {0xFEEF04BD, 0x00030000, 0, 0x00030000, 0, 0x3F, 0, 0x10001, 2, 0, 0, 0};
    const DWORD got[] = {fixed->dwSignature,      fixed->dwFileVersionMS,  fixed->dwFileVersionLS,
                         fixed->dwProductVersionMS, fixed->dwProductVersionLS, fixed->dwFileFlagsMask,
                         fixed->dwFileFlags,       fixed->dwFileOS,         fixed->dwFileType,
                         fixed->dwFileSubtype,     fixed->dwFileDateMS,     fixed->dwFileDateLS};
    for (size_t i = 0; i < sizeof want / sizeof want[0]; ++i)
      Check(got[i] == want[i], "fixed version value %u is 0x%lX, want 0x%lX", static_cast<unsigned>(i),
            got[i], want[i]);
  }

  // The value is two 16-bit words, hence length 4: the language, then the code page. The words are
  // read only after the query and the length have passed.
  WORD* translation = nullptr;
  Check(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                       &length) &&
            length == 4 && translation[0] == 0x0804 && translation[1] == 0x04E4,
        "Translation is not 0x0804, 0x04E4");

  const std::pair<const wchar_t*, const wchar_t*> fixedStrings[] = {
      {L"FileDescription", L"效果外掛式 DLL"},
      {L"FileVersion", L"3.0"},
      {L"ProductVersion", L"3.0"},
      {L"OriginalFilename", L"peel.dll"}};
  for (const auto& s : fixedStrings)
    Check(VersionString(block, s.first) == s.second, "version string %ls is \"%ls\"", s.first,
          VersionString(block, s.first).c_str());
  // These strings only have to exist and hold some text; their wording is not fixed by the test.
  for (const wchar_t* key : {L"CompanyName", L"ProductName", L"InternalName"}) {
    const std::wstring value = VersionString(block, key);
    Check(!value.empty() && value != L"<missing>", "version string %ls is missing or empty", key);
  }
}

// ---- frames -----------------------------------------------------------------

FARPROC misalignedTarget = nullptr;
// Set together with misalignedTarget before MisalignedApply is used. A plain function pointer
// cannot carry extra data, so these travel as globals, which limits that path to one thread at a
// time.
uint32_t misalignBy = 0;

// Has the signature HashOfRequest expects, so the usual frame code can run through the misaligned
// call. If the callee removed any argument bytes, the result is replaced by -1.
int32_t __cdecl MisalignedApply(int32_t renderFlag, const EffApplyParams* record) {
  const CallResult r = CallTwoArguments(reinterpret_cast<const void*>(misalignedTarget),
                                        static_cast<uint32_t>(renderFlag),
                                        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)),
                                        misalignBy);
  return r.poppedByCallee == 0 ? static_cast<int32_t>(r.value) : -1;
}

void CheckFrames(FARPROC applyProc, const char* hashFile) {
  std::FILE* in = hashFile ? std::fopen(hashFile, "r") : nullptr;
  Check(in != nullptr, "cannot read the native frame hashes %s", hashFile ? hashFile : "(none given)");
  if (in == nullptr) return;
  std::vector<uint64_t> expected;
  char line[512];
  while (std::fgets(line, sizeof line, in)) {
    unsigned long long index = 0, hash = 0;
    // A line counts only if its index is the next one due. After a gap, say 0, 1, 3, the list
    // stays at two entries and the later lines are dropped, which the size comparison below then
    // reports.
    if (std::sscanf(line, "%llu %llx", &index, &hash) == 2 && index == expected.size())
      expected.push_back(hash);
  }
  std::fclose(in);

  const auto apply = reinterpret_cast<peel_test::ApplyEffectFn>(applyProc);
  const auto& requests = peel_test::FrameRequests();
  Check(expected.size() == requests.size(), "%u native hashes for %u requests",
        static_cast<unsigned>(expected.size()), static_cast<unsigned>(requests.size()));
  // Differing frames are counted and reported as a single check, with at most 20 of them
  // described, so one broken renderer does not flood the output.
  int differing = 0;
  for (size_t i = 0; i < requests.size() && i < expected.size(); ++i) {
    const uint64_t got = peel_test::HashOfRequest(requests[i], i, apply);
    if (got != expected[i] && ++differing <= 20)
      std::printf("  frame %u differs: %s\n", static_cast<unsigned>(i),
                  peel_test::Describe(requests[i]).c_str());
  }
  Check(differing == 0, "%d of %u frames differ from the native build", differing,
        static_cast<unsigned>(requests.size()));

  // Hosts may leave the x87 unit at any precision (some graphics libraries set
  // 24 bits); the module's frames must not depend on it.
  const unsigned int hostPrecision = _controlfp(0, 0) & _MCW_PC;
  // Repeats every seventh request at 24-bit and 64-bit precision. The index passed on stays the
  // request's own, so the same native hashes apply.
  for (const unsigned int precision : {unsigned{_PC_24}, unsigned{_PC_64}}) {
    _controlfp(precision, _MCW_PC);
    int changed = 0;
    for (size_t i = 0; i < requests.size() && i < expected.size(); i += 7)
      if (peel_test::HashOfRequest(requests[i], i, apply) != expected[i]) ++changed;
    // Restores the host's setting before reporting, so the host's own code and the next pass do
    // not run at the changed precision.
    _controlfp(hostPrecision, _MCW_PC);
    Check(changed == 0, "%d frames differ with x87 precision control 0x%X", changed, precision);
  }

  // A few rendered frames again, entered with the stack off 16-byte alignment.
  misalignedTarget = applyProc;
  // Offset 0 is left out here, and only every 97th request is rendered: 0, 97, 194 and so on.
  for (const uint32_t misalign : {4u, 8u, 12u}) {
    misalignBy = misalign;
    for (size_t i = 0; i < requests.size() && i < expected.size(); i += 97)
      Check(peel_test::HashOfRequest(requests[i], i, MisalignedApply) == expected[i],
            "frame %u differs when entered with the stack off by %u", static_cast<unsigned>(i),
            misalign);
  }
}

// ---- two threads at once ------------------------------------------------------

// The module keeps no state but its handle, so two threads rendering different
// requests on different buffers at the same moment get the frames of one thread.
struct ThreadShare {
  peel_test::ApplyEffectFn apply;
  HANDLE start;
  const std::vector<size_t>* requests;  // indices into FrameRequests()
  size_t first;                         // this thread renders first, first + 2, ...
  // Filled by the owning thread alone and read by the main thread after that thread has ended, so
  // it needs no lock. Entry j belongs to position first + 2 * j of the request list.
  std::vector<uint64_t> hashes;
};

DWORD WINAPI RenderShare(LPVOID argument) {
  auto* share = static_cast<ThreadShare*>(argument);
  // Holds the thread until both exist, so that their rendering overlaps instead of running one
  // after the other.
  WaitForSingleObject(share->start, INFINITE);
  const auto& table = peel_test::FrameRequests();
  for (size_t k = share->first; k < share->requests->size(); k += 2) {
    const size_t i = (*share->requests)[k];
    share->hashes.push_back(peel_test::HashOfRequest(table[i], i, share->apply));
  }
  return 0;
}

// Renders every third request on one thread first, then splits the same list between two threads
// and compares the hashes position by position.
void CheckTwoThreads(FARPROC applyProc) {
  const auto apply = reinterpret_cast<peel_test::ApplyEffectFn>(applyProc);
  const auto& table = peel_test::FrameRequests();
  std::vector<size_t> requests;
  for (size_t i = 0; i < table.size(); i += 3) requests.push_back(i);
  std::vector<uint64_t> alone;
  for (const size_t i : requests) alone.push_back(peel_test::HashOfRequest(table[i], i, apply));

  // A manual-reset event, initially unset. One SetEvent releases both threads; an auto-reset event
  // would let only one through.
  const HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ThreadShare shares[2] = {{apply, start, &requests, 0, {}}, {apply, start, &requests, 1, {}}};
  HANDLE threads[2];
  for (int t = 0; t < 2; ++t)
    threads[t] = CreateThread(nullptr, 0, RenderShare, &shares[t], 0, nullptr);
  Check(threads[0] != nullptr && threads[1] != nullptr, "CreateThread fails: error %lu",
        GetLastError());
  SetEvent(start);  // both threads leave the starting line together
  for (const HANDLE thread : threads) {
    // A thread that could not be created leaves its share empty. The loop below then counts fewer
    // rendered frames, and the final check fails.
    if (thread == nullptr) continue;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  CloseHandle(start);

  int differing = 0, rendered = 0;
  for (size_t k = 0; k < requests.size(); ++k) {
    // Undoes the split between the threads: position 5 is entry 2 of the second share, because
    // that thread rendered positions 1, 3 and 5.
    const ThreadShare& share = shares[k % 2];
    if (k / 2 >= share.hashes.size()) continue;
    ++rendered;
    if (share.hashes[k / 2] != alone[k] && ++differing <= 20)
      std::printf("  frame %u differs when two threads render at once: %s\n",
                  static_cast<unsigned>(requests[k]), peel_test::Describe(table[requests[k]]).c_str());
  }
  Check(rendered == static_cast<int>(requests.size()) && differing == 0,
        "two threads at once: %d of %u frames rendered, %d differ from one thread", rendered,
        static_cast<unsigned>(requests.size()), differing);
}

// ---- driver -----------------------------------------------------------------

std::wstring ModuleBesideHost() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  // Keeps the path up to and including its last separator. If there is none, npos + 1 wraps to 0
  // and only the bare file name is left.
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + L"peel.dll";
}

std::wstring Widen(const char* text) {
  wchar_t wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide, MAX_PATH);
  return wide;
}

}  // namespace

int main(int argc, char** argv) {
  UINT codePage = 0;
  const char* hashFile = nullptr;
  std::wstring dllPath = ModuleBesideHost();
  // Options are read in pairs. A last argument without a partner is ignored, and so is a pair with
  // an unknown name.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--acp") == 0) codePage = static_cast<UINT>(std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--hashes") == 0) hashFile = argv[i + 1];
    else if (std::strcmp(argv[i], "--dll") == 0) dllPath = Widen(argv[i + 1]);
  }

  // Without --acp the expected page stays 0, so this check fails. The record checks below use the
  // actual page, so a wrong locale is not reported again for each text.
  Check(GetACP() == codePage, "ANSI code page is %u, this run expects %u", GetACP(), codePage);
  const HMODULE module = LoadLibraryW(dllPath.c_str());
  Check(module != nullptr, "LoadLibrary(%ls) fails: error %lu", dllPath.c_str(), GetLastError());
  if (module != nullptr) {
    // Both entry points are needed before any calls are made, but the resource checks below need
    // only the loaded module and run either way.
    FARPROC apply = nullptr, getInfo = nullptr;
    CheckExports(module, apply, getInfo);
    if (apply != nullptr && getInfo != nullptr) {
      CheckCallingConvention(apply, getInfo);
      CheckEffInfo(module, getInfo, GetACP());
      CheckModuleEntry(module, getInfo, GetACP());
      CheckFrames(apply, hashFile);
      CheckTwoThreads(apply);
    }
    CheckStringTable(module);
    CheckVersionBlock(module, dllPath.c_str());
    FreeLibrary(module);
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  // A run that passed no check at all also counts as a failure.
  return failed == 0 && passed > 0 ? 0 : 1;
}
