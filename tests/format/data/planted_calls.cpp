// Planted call sites for the call-site check (never compiled). Every line marked
// "BAD" must be reported, and no other line.
#include <cinttypes>

void planted(char* buf, char* key, char* value, int64_t v, uint64_t n, int32_t i, const char* fmt) {
  NySprintf(buf, "%ld", v);  // BAD
  NySnprintf(buf, 64, "size %lu bytes", n);  // BAD
  NyDebugErrorShow("heap %d of %d" " at %lx", i, i, n);  // BAD
  NySnprintf(buf, 64, "%" PRId64, v);  // BAD
  NySnprintf(buf,  // BAD
             sizeof(buf),
             "%-8lX|", v);
  NyVsnprintf(buf, 32, "%+5li", args);  // BAD
  NySprintf(buf, "%ld %lld", v, v);  // BAD (one finding: the first)
  NySscanf(buf, "%s = %d", key, &i);  // BAD
  NySscanf(buf, " %[^=] = %127s", key, value);  // BAD
  NySscanf(buf, "%ls", key);  // BAD
  NySscanf(buf, "%1$S", key);  // BAD
  NySscanf(buf, "%0s", key);  // BAD
  NySscanf(buf, "%ld", &v);  // BAD
  NyVfscanf_internal(&file, "%127s %" SCNd64, args);  // BAD
  NyFilePrintf(file, "%lu", n);  // BAD
  NySscanf(/* "%d" */ buf, "%16s%s", key, value);  // BAD

  // The right ways.
  NySprintf(buf, "%lld %zu %I64x %Lu %llX %hld %d %zd", v, n, n, n, n, v, i, v);
  NySnprintf(buf, sizeof buf, "%ls %lc %s %5.2f %p %e %%ld %n", w, 'c', "x", 1.5, n, n, &i);
  NySscanf(buf, " %127[^= ] = %893[^}]", key, value);
  NySscanf(buf, " %129[^= ] = %889c", key, value);
  NySscanf(buf, " %127[^,|] %7[,|] %n", key, value, &i);
  NySscanf(buf, "%32s == %d.%d", key, &i, &i);
  NySscanf(buf, "%*s %as %*[^,] %lld %llu %hd %2$31s %3$15[a-z] %%s", &key, &v, &n, &i, key);
  NySscanf(buf, "%15[]%s]x%15s", key);
  NyDebugErrorShow("Out of memory in %s allocating %zu bytes", "qmoMallocOS", n);
  NyDebugErrorShow("100%% done: %s", key);
  NySprintf(buf, fmt, v);
  NySscanf("%s %ld", fmt, key);
  qmoDebugOutputPrintf("%ld %s", 5L, "the C library's language");
  // NySprintf(buf, "%ld", v);
  /* NySscanf(buf, "%s", key); */
  const char* text = "NySprintf(buf, \"%ld\", v)";
  const char c = '"';
  NySprintf(buf, "%c%s", c, text);
}

int32_t NySprintf(char* buffer, const char* format, ...) noexcept;
