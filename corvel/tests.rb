module ZIF
  # Finds the game's test_ methods, runs each against fresh args and assertions, and
  # logs a summary of what passed, was inconclusive and failed.
  class Tests
    attr_accessor :failed, :passed, :inconclusive, :is_running

    NO_TESTS = "No tests were found. To create a test. Define a method\nthat begins with test_. For example:\n#+begin_src\ndef test_game_over args, assert\n\nend\n#+end_src\n"
    INCONCLUSIVE_NOTE = "NOTE FOR INCONCLUSIVE TESTS: No assertion was performed in the test.\nAdd assert.ok! at the end of the test if you are using your own assertions.\n"

    def initialize
      @failed = []
      @passed = []
      @inconclusive = []
      @is_running = false
    end

    def start
      log "* TEST: zif.test.start has been invoked."
      names = test_methods_focused
      names = test_methods if names.empty?
      if names.empty?
        log NO_TESTS
        return
      end

      @is_running = true
      names.each { |name| run_test(name) }
      print_summary
    ensure
      @is_running = false
    end

    def running?
      @is_running
    end

    def test_methods
      top_level_methods_starting_with("test_")
    end

    def test_methods_focused
      top_level_methods_starting_with("focus_test_")
    end

    def run_test(name)
      $serialize_state_serialization_too_large = false
      args = Args.new($zif, nil)
      assert = Assert.new
      log "** Running: #{name}"
      $top_level.send(name, args, assert)
      if assert.assertion_performed
        @passed << { m: name }
        log "Passed."
      else
        @inconclusive << { m: name }
        log "Inconclusive."
      end
    rescue Exception => e
      if e.message.start_with?("'#{name}': wrong number of arguments") || wrong_signature?(e, name)
        log "TEST METHOD INVALID:\nI found a test method called :#{name}. But it needs to have\nthe following method signature:\n#+begin_src\ndef #{name} args, assert\n\nend\n#+end_src\nPlease update the method signature to match the code above. If you\ndid not intend this to be a test method. Rename the method so it does\nnot start with \"test_\".\n"
      else
        @failed << { m: name, e: e }
        log "Failed."
      end
    end

    def clear_summary
      @passed.clear
      @inconclusive.clear
      @failed.clear
    end

    def print_summary
      log "** Summary"
      log "*** Passed"
      log "#{@passed.length} test(s) passed."
      @passed.each { |entry| log "**** :#{entry[:m]}" }
      log "*** Inconclusive"
      unless @inconclusive.empty? || @inconclusive_note_shown
        @inconclusive_note_shown = true
        log INCONCLUSIVE_NOTE
      end
      log "#{@inconclusive.length} test(s) inconclusive."
      @inconclusive.each { |entry| log "**** :#{entry[:m]}" }
      log "*** Failed"
      log "#{@failed.length} test(s) failed."
      @failed.each { |entry| log failure_text(entry) }
    end

    private

    def top_level_methods_starting_with(prefix)
      Object.instance_methods(false).select { |name| name.to_s.start_with?(prefix) }
    end

    # Our VM words arity errors without the method name: the call into the test method
    # itself failing (its frame on top, called from here) is a wrong signature.
    def wrong_signature?(exception, name)
      frames = exception.backtrace || []
      exception.is_a?(ArgumentError) && exception.message.start_with?("wrong number of arguments") &&
        frames[0].to_s.end_with?("in #{name}") && frames[1].to_s.include?("in run_test")
    end

    def failure_text(entry)
      exception = entry[:e]
      text = exception.detailed_message.to_s.gsub("* ERROR:", "").strip
      frames = (exception.backtrace || []).map { |frame| "*** #{frame}" }.join("\n")
      "**** Test name: :#{entry[:m]}\n#{text}\n** Backtrace:\n#{frames}"
    end

    def log(text)
      $zif.log_info(text)
    end
  end
end
