// Prints the public header of the host library, Kestra_App.h, from the
// exports table: the CE types the exports use, as C typedefs, and one
// declaration per export and per further name, in ordinal order, each after
// its reference comment from the documentation table. A type the header does
// not know stops the generator, so that no client ever meets an undeclared
// name; so does an export without its reference, or a reference that names
// other parameters than the export has.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exports/doc_comment.h"

namespace {

// One row of the exports table. A function fills result and parameters, a data export puts its
// type in result, and a further name has both empty and only target set, so its declaration must
// be built from the row that target names.
struct Export {
  int ordinal;
  std::string name;
  std::string result;
  std::string parameters;  // "(DWORD, BYTE)"; empty for data
  std::string target;      // a further name's implementation
  bool data;
};

// The CE types as a C or C++ client sees them, on the host and the target.
constexpr const char* kTypes[][2] = {
    {"BYTE", "uint8_t"},         {"UCHAR", "uint8_t"},       {"CHAR", "char"},
    {"WORD", "uint16_t"},        {"USHORT", "uint16_t"},     {"DWORD", "uint32_t"},
    {"ULONG", "uint32_t"},       {"UINT", "uint32_t"},       {"LONG", "int32_t"},
    {"INT", "int32_t"},          {"BOOL", "int32_t"},        {"LONGLONG", "int64_t"},
    {"ULONGLONG", "uint64_t"},   {"DWORD_PTR", "uintptr_t"}, {"UINT_PTR", "uintptr_t"},
    {"LONG_PTR", "intptr_t"},    {"WCHAR", "uint16_t"},      {"LPWSTR", "WCHAR*"},
    {"LPCWSTR", "const WCHAR*"}, {"PVOID", "void*"},         {"LPVOID", "void*"},
    {"LPCVOID", "const void*"},  {"PBYTE", "BYTE*"},         {"LPBYTE", "BYTE*"},
    {"PWORD", "WORD*"},          {"PDWORD", "DWORD*"},       {"LPDWORD", "DWORD*"},
    {"PLONG", "LONG*"},          {"HANDLE", "void*"},        {"HINSTANCE", "void*"},
    {"HMODULE", "void*"},        {"HKEY", "struct HKEY__*"}, {"PHKEY", "HKEY*"},
    {"HDC", "struct HDC__*"},    {"REGSAM", "DWORD"},        {"FARPROC", "void (*)(void)"},
};

// "(DWORD, const BYTE*)" as its parameter types; "()" has none.
std::vector<std::string> Parameters(const std::string& list) {
  // The closing parenthesis is replaced by a comma, which ends the last type. "(DWORD, const
  // BYTE*)" becomes "DWORD, const BYTE*," and yields two types, while "()" becomes "," and yields
  // none. The list must hold both parentheses: an empty string would make substr throw.
  std::vector<std::string> types;
  std::string type;
  for (char c : list.substr(1, list.size() - 2) + ",") {
    if (c == ',') {
      if (!type.empty()) types.push_back(type);
      type.clear();
    } else if (c != ' ' || !type.empty()) {
      // Spaces are dropped only in front of a type, so the one inside "const BYTE*" stays.
      type += c;
    }
  }
  return types;
}

// Splits text into runs of letters, digits and underscores, so "const BYTE*" gives "const" and
// "BYTE". The space added at the end pushes out the last word.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

}  // namespace

int main() {
  std::vector<Export> all;
// The # operator takes each argument as spelled, without expanding macros, so type names arrive as
// the table writes them. The parentheses around params keep its commas inside one macro argument.
#define KX(ord, name, ret, params) all.push_back({ord, #name, #ret, #params, "", false});
#define KA(ord, alias, name) all.push_back({ord, #alias, "", "", #name, false});
#define KD(ord, name, type) all.push_back({ord, #name, #type, "", "", true});
#include "exports/table.inc"
#undef KX
#undef KA
#undef KD
  std::vector<kestra::header::Doc> docs;
// The variable arguments are the name and text pairs of the parameters, in declaration order; with
// none, params is an empty vector.
#define KDOC(name, brief, use, result, locks, ...) \
  docs.push_back({#name, brief, use, result, locks, {__VA_ARGS__}});
#include "exports/docs.inc"
#undef KDOC
  std::set<std::string> known{"void", "const", "int",  "unsigned", "signed",
                              "char", "short", "long", "float",    "double"};
  for (const auto& t : kTypes) known.insert(t[0]);
  // Set rather than returned at once, so that one run reports all the unknown types.
  bool unknown = false;
  std::set<std::string> opaque;  // P... / LP... names of records the header keeps opaque
  for (const Export& e : all) {
    // The space keeps the result's last word apart from the first parameter. Further names
    // contribute no words, as both their strings are empty.
    for (const std::string& w : Words(e.result + " " + e.parameters)) {
      if (known.count(w) != 0) continue;
      // Tests for a prefix by spelling alone. PBYTE and LPVOID never get here, being known
      // already; an unlisted name starting with P is later declared as void*.
      if (w.rfind("P", 0) == 0 || w.rfind("LP", 0) == 0) {
        opaque.insert(w);
        continue;
      }
      std::fprintf(stderr, "make_header: %s uses the type %s, unknown to the public header\n",
                   e.name.c_str(), w.c_str());
      unknown = true;
    }
  }
  // Nothing has been printed to standard output yet, so this failure leaves no partial header.
  if (unknown) return 1;
  std::sort(all.begin(), all.end(),
            [](const Export& a, const Export& b) { return a.ordinal < b.ordinal; });
  // Taken after the sort, which moves the entries: an index into the sorted
  // list stays what it names.
  std::map<std::string, size_t> by_name;
  // If a name occurs twice, the entry later in the sorted list wins.
  for (size_t i = 0; i < all.size(); ++i) by_name[all[i].name] = i;
  // From here on a failure comes after output has begun, so whether the header is complete shows
  // only in the exit status.
  std::printf(
      "/**\n"
      " * @file Kestra_App.h\n"
      " * @brief Kestra_App: the board-support library of the module, for its callers.\n"
      " *\n"
      " * Generated from the library's exports table: every export with its\n"
      " * ordinal and its reference. On the host, load the library as a client does\n"
      " * (the host loader's LoadLibraryW), or call KestraDllEntry(NULL, 1, NULL)\n"
      " * before the first use and KestraDllEntry(NULL, 0, NULL) at the end; the\n"
      " * board is $KESTRA_BOARD, else the default board.\n"
      " *\n"
      " * Results follow one rule unless an export says otherwise: 1 for success\n"
      " * and 0 for failure. Errors are reported only through results. Locks named\n"
      " * in a reference are system-wide named mutexes, shared by every process\n"
      " * that uses the library; the library starts no thread of its own.\n"
      " * Define KESTRA_APP_NO_CE_TYPES when the CE types come from elsewhere.\n"
      " */\n"
      "#ifndef KESTRA_APP_H\n#define KESTRA_APP_H\n\n"
      "/** The calling convention of every export: stdcall in the 32-bit x86 image,\n"
      " * the platform's own (plain) everywhere else, ARM among them. */\n"
      "#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))\n"
      "#define KESTRA_WINAPI __stdcall\n#else\n"
      "#define KESTRA_WINAPI\n#endif\n\n#ifndef KESTRA_APP_NO_CE_TYPES\n"
      "#if defined(_MSC_VER) && _MSC_VER < 1600\n"
      "/* The compilers of CE 7's platform builds have no <stdint.h>. CE is a\n"
      " * 32-bit system; the guards are those of the compiler's own headers. */\n"
      "#ifndef _INTPTR_T_DEFINED\ntypedef __int32 intptr_t;\n#define _INTPTR_T_DEFINED\n#endif\n"
      "#ifndef _UINTPTR_T_DEFINED\ntypedef unsigned __int32 uintptr_t;\n"
      "#define _UINTPTR_T_DEFINED\n#endif\n"
      "typedef unsigned __int8 uint8_t;\ntypedef unsigned __int16 uint16_t;\n"
      "typedef __int32 int32_t;\ntypedef unsigned __int32 uint32_t;\n"
      "typedef __int64 int64_t;\ntypedef unsigned __int64 uint64_t;\n"
      "#else\n#include <stdint.h>\n#endif\n\n");
  // Holds pointers into docs, which must not grow or be reordered from here on.
  std::map<std::string, const kestra::header::Doc*> doc_of;
  for (const auto& d : docs) {
    const auto found = by_name.find(d.name);
    // Refuses a name missing from the table, a reference written for a further name, and a second
    // reference for the same export. The order matters: found is dereferenced only once it is
    // known to be valid.
    if (found == by_name.end() || !all[found->second].target.empty() ||
        !doc_of.emplace(d.name, &d).second) {
      std::fprintf(stderr, "make_header: the reference of %s names no export, or again\n",
                   d.name.c_str());
      return 1;
    }
    std::vector<const char*> texts{d.brief, d.use, d.result, d.locks};
    for (const auto& p : d.params) texts.push_back(p.text);
    for (const char* text : texts) {
      if (std::strstr(text, "*/") != nullptr || *text == '\0') {
        std::fprintf(stderr, "make_header: the reference of %s has an empty or unsafe text\n",
                     d.name.c_str());
        return 1;
      }
    }
  }
  // Filled from the sorted list, so each implementation's further names come in ordinal order.
  std::map<std::string, std::vector<kestra::header::OtherName>> others;
  for (const Export& e : all) {
    if (!e.target.empty()) others[e.target].push_back({e.name, e.ordinal});
  }
  // Typedefs appear in the order of kTypes, so a type must stand there after those it is built
  // from: WCHAR before LPWSTR, HKEY before PHKEY.
  for (const auto& t : kTypes) {
    std::string c = t[1];
    std::printf("/** The CE type %s: %s. */\n", t[0], t[1]);
    // A function pointer's typedef carries its name inside the declarator, so the plain "type
    // name" form cannot express it.
    if (c == "void (*)(void)") {
      std::printf("typedef void (*%s)(void);\n", t[0]);
    } else {
      std::printf("typedef %s %s;\n", t[1], t[0]);
    }
  }
  // These fall under the KESTRA_APP_NO_CE_TYPES guard too, so a client that defines it must supply
  // these names as well.
  for (const std::string& o : opaque) {
    std::printf("/** A pointer to a record the header keeps opaque. */\ntypedef void* %s;\n",
                o.c_str());
  }
  std::printf("#endif\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n");
  for (const Export& e : all) {
    const auto found = by_name.find(e.target.empty() ? e.name : e.target);
    const Export* impl = found == by_name.end() ? nullptr : &all[found->second];
    // A further name must lead straight to an implementation; one that points at another further
    // name is refused.
    if (impl == nullptr || !impl->target.empty()) {
      std::fprintf(stderr, "make_header: %s names no export %s\n", e.name.c_str(),
                   e.target.c_str());
      return 1;
    }
    const auto doc = doc_of.find(impl->name);
    // Data has no parameter list, and Parameters cannot take its empty string.
    const std::vector<std::string> types =
        impl->data ? std::vector<std::string>{} : Parameters(impl->parameters);
    if (doc == doc_of.end()) {
      std::fprintf(stderr, "make_header: %s has no reference in exports/docs.inc\n",
                   impl->name.c_str());
      return 1;
    }
    // Only the counts are compared; the names are then paired with the types by position.
    if (doc->second->params.size() != types.size()) {
      std::fprintf(stderr, "make_header: the reference of %s names %zu parameters, it has %zu\n",
                   impl->name.c_str(), doc->second->params.size(), types.size());
      return 1;
    }
    const kestra::header::Doc& d = *doc->second;
    using kestra::header::Gives;
    const Gives gives = impl->data               ? Gives::kData
                        : impl->result == "void" ? Gives::kNothing
                                                 : Gives::kResult;
    // Indexing others creates an empty list for an export without further names, which DocComment
    // words as its only name.
    std::printf("%s", e.target.empty()
                          ? kestra::header::DocComment(d, e.ordinal, gives, others[e.name]).c_str()
                          : kestra::header::AliasComment(e.name, e.ordinal, d).c_str());
    // The type comes from the implementation, since a further name's own result is empty.
    if (impl->data) {
      std::printf("extern %s %s; /* @%d%s */\n\n", impl->result.c_str(), e.name.c_str(), e.ordinal,
                  e.target.empty() ? ", data" : (", = " + e.target).c_str());
      continue;
    }
    std::string params;
    for (size_t i = 0; i < types.size(); ++i) {
      // With types DWORD and BYTE and documented names a and b, this gives "DWORD a, BYTE b".
      params += (i == 0 ? "" : ", ") + types[i] + " " + d.params[i].name;
    }
    // In C, empty parentheses would leave the arguments undeclared and unchecked.
    if (params.empty()) params = "void";
    std::printf("%s KESTRA_WINAPI %s(%s); /* @%d%s */\n\n", impl->result.c_str(), e.name.c_str(),
                params.c_str(), e.ordinal, e.target.empty() ? "" : (", = " + e.target).c_str());
  }
  std::printf("#ifdef __cplusplus\n}\n#endif\n\n#endif\n");
  return 0;
}
