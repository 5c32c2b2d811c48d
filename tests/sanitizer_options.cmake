# Read by CTest after the discovered tests: the test that asks for sizes no allocator can give
# wants a null pointer back, as the ordinary allocator gives, not AddressSanitizer's abort.
set_tests_properties(BemProblem.SizesThatCannotBeHadAreRefused PROPERTIES
  ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1")
