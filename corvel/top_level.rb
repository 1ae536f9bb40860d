# The object on which the game defines its top-level tick, boot and reset.
$top_level = self
$perf_counter_outputs_push_count = 0
$perf_counter_primitive_is_array = 0
