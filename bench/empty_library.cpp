// A library with nothing in it, loaded beside the library to measure what
// loading any library costs on this machine.
extern "C" {
int kestra_empty_library;
}
