module ZIF
  class Runtime
    # Runs the game's tests again whenever one of its test files changes.
    module AutoTest
      CHECK_INTERVAL = 60

      attr_reader :auto_test_files, :auto_test_initialized, :changes_detected

      def tick_auto_test
        return unless (Kernel.global_tick_count % CHECK_INTERVAL).zero?

        auto_test_initialize if !@auto_test_initialized && Kernel.global_tick_count >= CHECK_INTERVAL
        return unless can_auto_test?

        discover_test_files
        detect_test_changes
      end

      def can_auto_test?
        !production? && @load_status == :ready && @auto_test_initialized
      end

      def auto_test_run
        log_info("* INFO: ~auto_test_run~ invoked (#{Kernel.global_tick_count}).")
        (@auto_test_files || {}).each { |file, times| log_info("** #{file}: #{times[:current]}") }
        auto_test_run_tests
      end

      def auto_test_run_tests
        return unless can_auto_test?

        @tests.start
        @tests.clear_summary
      end

      private

      def auto_test_initialize
        @auto_test_files = {}
        @required_files.select { |file| file.end_with?("tests.rb") }.each { |file| watch_test_file(file) }
        @auto_test_initialized = true
      end

      def discover_test_files
        list_files("tests").each do |name|
          path = "tests/#{name}"
          next if @required_files.include?(path) || !path.end_with?("tests.rb")

          watch_test_file(path)
          @required_files << path
        end
      end

      def watch_test_file(file)
        log_info("* INFO: Test =#{file}= found and added to hotload file list.")
        reload_if_needed(file, true)
        time = @ffi_file.mtime(file)
        @auto_test_files[file] = { current: time, last: time }
      end

      def detect_test_changes
        @auto_test_files.each_pair { |file, times| times[:current] = @ffi_file.mtime(file) }
        if @changes_detected
          auto_test_run_tests
          @changes_detected = false
        elsif @auto_test_files.values.any? { |times| times[:current] != times[:last] }
          @changes_detected = true
        end
        @auto_test_files.each_value { |times| times[:last] = times[:current] }
      end
    end
  end
end
