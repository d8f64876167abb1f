/* Where the programs start on Windows. Linked with -municode, the C runtime
   hands wmain the arguments in UTF-16; the program's main gets them in
   UTF-8, the text of the rest of the program. The runtime's own narrow
   arguments would hold '?' for every letter outside the ANSI code page. */

#include <wchar.h>

int main(int argc, char** argv);
char** stl2wrl_utf8_arguments(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
  return main(argc, stl2wrl_utf8_arguments(argc, argv));
}
