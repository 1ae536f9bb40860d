module ZIF
  class Runtime
    # A second machine running the game in development follows the developer's edits:
    # it polls the developer's game for its change list (the source backup), downloads
    # each newer copy and writes it over its own file, which the ordinary hot reload
    # then loads. metadata/QUARTZVALE_REMOTE_HOTLOAD names the developer's machine and
    # the token its log printed ("ADDRESS TOKEN"); devserver.port is its port. Only
    # files this game has loaded are ever written.
    module RemoteHotload
      BOOT_RETRY_TICKS = 120
      POLL_TICKS = 60
      FIRST_POLL_TICK = 300

      def remote_hotload_client
        @remote_hotload_client
      end

      def tick_remote_hotload
        return unless @remote_hotload_enabled && !@production && @load_status == :ready

        @remote_hotload_client ||= start_remote_hotload_client
        @remote_hotload_client&.tick(Kernel.global_tick_count)
      end

      private

      def start_remote_hotload_client
        address, token = (@ffi_file.read("metadata/QUARTZVALE_REMOTE_HOTLOAD") || "").split(" ", 2).map(&:strip)
        if address.to_s.empty? || token.to_s.empty?
          log_warn("* REMOTE HOTLOAD INFO: metadata/QUARTZVALE_REMOTE_HOTLOAD must hold the developer machine's " \
                   "address and its development server token (\"ADDRESS TOKEN\"); remote hotload is off.", "Engine")
          return nil
        end
        notify!("Remote hotload enabled.")
        RemoteHotloadClient.new(self, address, @ffi_misc.cvar_get("devserver.port").to_i, token)
      end
    end

    # The client's state and its per-frame step.
    class RemoteHotloadClient
      attr_reader :changes, :changes_queue, :write_file_queue, :booted, :newest_time

      def initialize(runtime, address, port, token)
        @runtime = runtime
        @base_url = "http://#{address}:#{port}"
        @origin = "remote hotload #{address}:#{port}"
        @headers = ["X-QuartzVale-Token: #{token}"]
        @changes = {}
        @changes_queue = []
        @write_file_queue = []
        @booted = false
        @newest_time = 0
        @keys_at_newest_time = []
        @wait_until = 0
        log("Remote Hotload Client server_available? #{address}:#{port}")
      end

      def tick(global_tick)
        write_downloaded_files
        finish_download
        start_next_download
        @booted ? poll_changes(global_tick) : poll_boot(global_tick)
      end

      private

      def write_downloaded_files
        @write_file_queue.each do |file|
          log("writing file #{file[:path]}")
          @runtime.write_file(file[:path], file[:text])
        end
        @write_file_queue.clear
      end

      def finish_download
        return unless @download && @download[:complete]

        if @download[:http_response_code] == 200
          change = @download_change
          log("Loading #{change[:key]}: #{change[:latest_file]}")
          Log.outside(@download[:response_data], origin: @origin, subsystem: "Engine")
          @write_file_queue << { path: change[:key], text: @download[:response_data] }
        end
        @download = nil
      end

      def start_next_download
        return if @download || @changes_queue.empty?

        @download_change = @changes_queue.shift
        url = "#{@base_url}/corvel/#{@download_change[:latest_file]}"
        log("Getting new version of #{@download_change[:latest_file]} (#{url}).")
        @download = @runtime.http_get(url, @headers)
      end

      def poll_boot(global_tick)
        return if global_tick < @wait_until

        if @boot_request.nil?
          @boot_request = @runtime.http_get("#{@base_url}/corvel/boot/", @headers)
          @wait_until = global_tick + BOOT_RETRY_TICKS if @boot_request.nil?
          return
        end
        return unless @boot_request[:complete]

        if @boot_request[:http_response_code] == 200
          @newest_time = @boot_request[:response_data].to_i
          @booted = true
          log("HTTP GET for local_state. boot.txt succeeded.")
          log("Looking for changes after: #{@newest_time}.")
        else
          log("HTTP GET for boot.txt failed. Retrying.")
          @wait_until = global_tick + BOOT_RETRY_TICKS
        end
        @boot_request = nil
      end

      def poll_changes(global_tick)
        if @changes_request
          return unless @changes_request[:complete]

          read_changes(@changes_request[:response_data]) if @changes_request[:http_response_code] == 200
          @changes_request = nil
        elsif (global_tick % RemoteHotload::POLL_TICKS).zero? && global_tick > RemoteHotload::FIRST_POLL_TICK
          @changes_request = @runtime.http_get("#{@base_url}/corvel/changes/", @headers)
        end
      end

      # Lines "latest_file, time, key"; a file newer than anything seen is queued when
      # it is one this game loaded. Times are whole seconds, so an entry from the newest
      # second seen so far is new once per file: an edit that lands in the same second as
      # the developer's boot, or as another file's change, is still followed.
      def read_changes(text)
        text.to_s.split("\n").each do |line|
          next if line.strip.empty?

          latest_file, time, key = line.split(", ", 3).map(&:strip)
          time = time.to_i
          next if key.to_s.empty? || !newer_than_seen?(key, time)

          next unless loaded?(key)
          next if @changes[key] && @changes[key][:time] >= time

          change = { key: key, time: time, latest_file: latest_file.to_s.sub("tmp/src_backup/", "") }
          @changes[key] = change
          @changes_queue << change
          log("Queueing file #{key} for update.")
        end
      end

      def newer_than_seen?(key, time)
        return false if time < @newest_time || (time == @newest_time && @keys_at_newest_time.include?(key))

        @keys_at_newest_time = [] if time > @newest_time
        @newest_time = time
        @keys_at_newest_time << key
        true
      end

      def loaded?(key)
        history = @runtime.reload_list_history[key]
        history && history[:history].any? { |entry| entry[:event] == :reload_completed }
      end

      # Names and addresses in these lines come from the other machine: shown escaped.
      def log(text)
        @runtime.log_info("* REMOTE HOTLOAD INFO: #{Log.escape(text)}", "Engine")
      end
    end
  end
end
