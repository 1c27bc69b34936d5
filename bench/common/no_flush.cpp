// libbench_no_flush.so: preloaded (LD_PRELOAD) into a program, it turns the program's flushes to disk
// (fsync, fdatasync, syncfs, sync, sync_file_range) into calls that do nothing and succeed. The bench
// scripts use it to show what a step costs apart from making its writes durable, next to a baseline
// without a flush (cp, curl -o). A diagnostic only: a program run with it is not crash-safe.
//
// No system header is included: these definitions only have to carry the libc names.
extern "C" {
int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
int syncfs(int) { return 0; }
void sync() {}
int sync_file_range(int, long long, long long, unsigned int) { return 0; }
}
