# Read by ctest: the whole icon corpus joins the run only when ctest's own command line
# asks for the label svg_corpus (-L svg_corpus), never in a plain run.
if(EXISTS /proc/self/cmdline)
  file(STRINGS /proc/self/cmdline svg_peers_ctest_arguments)
  if(svg_peers_ctest_arguments MATCHES "svg_corpus")
    add_test(svg_peers_corpus ${SVG_PEERS_CORPUS_COMMAND})
    set_tests_properties(svg_peers_corpus PROPERTIES LABELS svg_corpus SKIP_RETURN_CODE 77 TIMEOUT 1800)
  endif()
endif()
