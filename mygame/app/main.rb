# The sample game. Edit this file while the game runs: it reloads and keeps its state.

def boot(args)
  puts_info "Sample game booted."
end

def tick(args)
  state = args.state
  state.started_at ||= args.tick_count
  state.seconds ||= 0
  args.outputs.background_color = [20 + (args.tick_count % 120), 30, 60]

  if args.tick_count.positive? && (args.tick_count % 60).zero?
    state.seconds += 1
    puts_info "Running for #{state.seconds} s (tick #{args.tick_count})."
  end
end

def puts_info(message)
  ZIF::Log.info(message)
end
