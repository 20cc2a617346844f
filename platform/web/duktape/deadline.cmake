# The loops the engine's built-ins run in C, each made to count its work for a page script's
# deadline (platform/web/WebScriptDeadline.h). Every count is TANDREL_DUK_COUNT with a weight named
# in duk_config.h.in, so that no unit costs more than a bounded real time: a loop whose steps vary
# in cost (a character class of any length, a scan of any distance) counts what it is about to walk.
# Past the deadline the count throws the RangeError the interrupt throws.
#
# Each patch inserts text before or after an anchor that must occur in the source exactly as often
# as expected: another version of the source fails the configure instead of slipping by.

# Replaces every `anchor` in duktape_source with `replacement`; `count` is how many there must be.
function(tandrel_duktape_patch anchor replacement count)
  string(REPLACE "${anchor}" "" without "${duktape_source}")
  string(LENGTH "${duktape_source}" with_length)
  string(LENGTH "${without}" without_length)
  string(LENGTH "${anchor}" anchor_length)
  math(EXPR found "(${with_length} - ${without_length}) / ${anchor_length}")
  if(NOT found EQUAL count)
    message(FATAL_ERROR "duktape.c: expected ${count} of `${anchor}`, found ${found}: the deadline's counts need updating for this version")
  endif()
  string(REPLACE "${anchor}" "${replacement}" patched "${duktape_source}")
  set(duktape_source "${patched}" PARENT_SCOPE)
endfunction()
# A count as the first statement of a function.
function(tandrel_duktape_count_on_entry signature thread units)
  tandrel_duktape_patch("${signature}\n" "${signature}\n\tTANDREL_DUK_COUNT(${thread}, ${units});\n" 1)
  set(duktape_source "${duktape_source}" PARENT_SCOPE)
endfunction()

# A table row "text|value": the text before the bar in `text_var`, the value after it in `value_var`.
function(tandrel_duktape_row row text_var value_var)
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} text)
  math(EXPR after "${bar} + 1")
  string(SUBSTRING "${row}" ${after} -1 value)
  set(${text_var} "${text}" PARENT_SCOPE)
  set(${value_var} "${value}" PARENT_SCOPE)
endfunction()

# Property access, whatever a script or a built-in reaches through it.
foreach(access
    "getprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key) {"
    "hasprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key) {"
    "delprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key, duk_bool_t throw_flag) {"
    "putprop(duk_hthread *thr, duk_tval *tv_obj, duk_tval *tv_key, duk_tval *tv_val, duk_bool_t throw_flag) {")
  tandrel_duktape_count_on_entry("${access}" thr TANDREL_DUK_UNITS_PROPERTY_ACCESS)
endforeach()
tandrel_duktape_count_on_entry("duk__array_sort_compare(duk_hthread *thr, duk_int_t idx1, duk_int_t idx2) {" thr TANDREL_DUK_UNITS_SORT_COMPARISON)
tandrel_duktape_count_on_entry("void duk__json_dec_value(duk_json_dec_ctx *js_ctx) {\n\tduk_hthread *thr = js_ctx->thr;" thr TANDREL_DUK_UNITS_JSON_VALUE)
tandrel_duktape_count_on_entry("duk_bool_t duk__json_enc_value(duk_json_enc_ctx *js_ctx, duk_idx_t idx_holder) {\n\tduk_hthread *thr = js_ctx->thr;" thr TANDREL_DUK_UNITS_JSON_VALUE)
tandrel_duktape_count_on_entry("duk__advance_helper(duk_compiler_ctx *comp_ctx, duk_small_int_t expect) {" comp_ctx->thr TANDREL_DUK_UNITS_TOKEN)
tandrel_duktape_count_on_entry("duk_lexer_parse_re_token(duk_lexer_ctx *lex_ctx, duk_re_token *out_token) {" lex_ctx->thr TANDREL_DUK_UNITS_TOKEN)

# Regular expressions: each step of the executor (whose own stop is 10^9 steps), the ranges of a
# character class tried for a character, the text a back-reference compares, and the code points a
# case-blind class folds as it compiles.
tandrel_duktape_patch("re_ctx->steps_count++;" "re_ctx->steps_count++; TANDREL_DUK_COUNT(re_ctx->thr, TANDREL_DUK_UNITS_REGEXP_STEP);" 1)
tandrel_duktape_patch("\t\t\tn = duk__bc_get_u32(re_ctx, &pc);\n\t\t\tc = duk__inp_get_cp(re_ctx, &sp);\n"
                      "\t\t\tn = duk__bc_get_u32(re_ctx, &pc);\n\t\t\tTANDREL_DUK_COUNT(re_ctx->thr, n / TANDREL_DUK_CLASS_RANGES_PER_UNIT);\n\t\t\tc = duk__inp_get_cp(re_ctx, &sp);\n" 1)
tandrel_duktape_patch("\t\t\tp = re_ctx->saved[idx];\n"
                      "\t\t\tp = re_ctx->saved[idx];\n\t\t\tif (re_ctx->saved[idx + 1] > p) TANDREL_DUK_COUNT(re_ctx->thr, (duk_size_t) (re_ctx->saved[idx + 1] - p) / TANDREL_DUK_BACKREFERENCE_BYTES_PER_UNIT);\n" 1)
tandrel_duktape_patch("\tfor (i = r1 + 1; i <= r2;) {\n"
                      "\tfor (i = r1 + 1; i <= r2;) {\n\t\tTANDREL_DUK_COUNT(re_ctx->thr, TANDREL_DUK_UNITS_CLASS_CODEPOINT);\n" 1)

# Strings: a character's byte offset in a non-ASCII string is found by walking from the nearest
# known place, counted by the distance walked; case conversion, by the character.
foreach(scan
    "p_found = duk__scan_forwards(p_start + sce->bidx, p_end, dist_sce);|dist_sce"
    "p_found = duk__scan_backwards(p_start + sce->bidx, p_start, dist_sce);|dist_sce"
    "p_found = duk__scan_forwards(p_start, p_end, dist_start);|dist_start"
    "p_found = duk__scan_backwards(p_end, p_start, dist_end);|dist_end")
  tandrel_duktape_row("${scan}" call distance)
  tandrel_duktape_patch("${call}" "TANDREL_DUK_COUNT(thr, ${distance} / TANDREL_DUK_SCANNED_CHARACTERS_PER_UNIT); ${call}" 1)
endforeach()
tandrel_duktape_patch("\t\t\tduk__case_transform_helper(thr, bw, (duk_codepoint_t) curr, prev, next, uppercase);\n"
                      "\t\t\tTANDREL_DUK_COUNT(thr, TANDREL_DUK_UNITS_CASE_CHARACTER);\n\t\t\tduk__case_transform_helper(thr, bw, (duk_codepoint_t) curr, prev, next, uppercase);\n" 1)

# A search scans its text byte by byte before it compares: the scan is counted as it starts, and
# each position compared.
tandrel_duktape_patch("\tfirstbyte = q_start[0]; /* leading byte of match string */\n"
                      "\tfirstbyte = q_start[0]; /* leading byte of match string */\n\tTANDREL_DUK_COUNT(thr, (duk_size_t) (p_end - p_start) / TANDREL_DUK_SEARCHED_BYTES_PER_UNIT);\n" 1)
tandrel_duktape_patch("if (duk_memcmp((const void *) p, (const void *) q_start, (size_t) q_blen) == 0) {"
                      "TANDREL_DUK_COUNT(thr, TANDREL_DUK_UNITS_SEARCH_POSITION); if (duk_memcmp((const void *) p, (const void *) q_start, (size_t) q_blen) == 0) {" 3)

# Listing an object's keys walks its parts and sorts them (by insertion: keys added in falling order
# take their count squared).
foreach(enumeration_loop
    "for (i = 0; i < (duk_uint_fast32_t) DUK_HOBJECT_GET_ASIZE(curr); i++) {\n"
    "for (i = 0; i < (duk_uint_fast32_t) DUK_HOBJECT_GET_ENEXT(curr); i++) {\n"
    "for (idx_insert = idx - 1; idx_insert >= idx_start; idx_insert--) {\n")
  tandrel_duktape_patch("${enumeration_loop}" "${enumeration_loop}\t\t\t\tTANDREL_DUK_COUNT(thr, TANDREL_DUK_UNITS_KEY);\n" 1)
endforeach()
tandrel_duktape_patch("\t\t\t\tk = duk_heap_strtable_intern_u32_checked(thr, (duk_uint32_t) i);\n"
                      "\t\t\t\tTANDREL_DUK_COUNT(thr, TANDREL_DUK_UNITS_KEY);\n\t\t\t\tk = duk_heap_strtable_intern_u32_checked(thr, (duk_uint32_t) i);\n" 1)

# Making an interned string (a property name, a result) is work even when it copies little, and a
# long one costs more than its copy. Interning must not throw: past the deadline the running thread
# stops at its next byte code instead.
tandrel_duktape_patch("duk_heap_strtable_intern(duk_heap *heap, const duk_uint8_t *str, duk_uint32_t blen) {\n"
                      "duk_heap_strtable_intern(duk_heap *heap, const duk_uint8_t *str, duk_uint32_t blen) {\n\t(void) tandrel_duk_deadline_passed_after(heap->heap_udata, TANDREL_DUK_UNITS_INTERNED_STRING + (blen >> 4));\n" 1)

# An allocation that fails collects the heap and tries again, up to ten times, each collection a
# walk of the whole heap that no count sees. Past the deadline a collection is made only for a
# small block, and once (it may make room for the error the engine throws): a large one is refused
# then whatever the collector frees (WebScriptEngine.cpp). The collector's part of an overrun is
# thus one collection, whose cost the heap's cap bounds.
foreach(retry
    "\n\n\t\tDUK_ASSERT(size > 0);\n\t\tres = heap->alloc_func(|size"
    "\n\n\t\tres = heap->realloc_func(heap->heap_udata, ptr, newsize);|newsize"
    "\n#if defined(DUK_USE_DEBUG)\n\t\tptr_post = cb(heap, ud);|newsize")
  tandrel_duktape_row("${retry}" after_collection size)
  tandrel_duktape_patch("\t\tduk_heap_mark_and_sweep(heap, flags);${after_collection}"
                        "\t\tif (!tandrel_duk_collection_may_help(heap->heap_udata, ${size}, i)) break;\n\t\tduk_heap_mark_and_sweep(heap, flags);${after_collection}" 1)
endforeach()

# Work counted where no byte code runs asks the running thread to stop at its next byte code.
string(APPEND duktape_source "
void tandrel_duk_interrupt_soon(void *ctx) {
	duk_hthread *thr = (duk_hthread *) ctx;
	if (thr != NULL && thr->heap->curr_thread != NULL) {
		thr->heap->curr_thread->interrupt_counter = 0;
	}
}
")
