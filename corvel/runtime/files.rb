module ZIF
  class Runtime
    # File access for games: the natives plus error reporting, hot-reload notice and
    # paths relative to the game directory. Listing and deleting address the directory
    # that write_file writes to, whether or not it lies inside the installation.
    module Files
      def read_file(file_name)
        @ffi_file.read(file_name)
      rescue Exception => e
        raise e.class, "* ERROR:\n~$zif.read_file~ for #{file_name} failed.\n#{e}\n"
      end

      def write_file(file_name, text)
        result = @ffi_file.write(file_name, text)
        hotload_on_write_file(file_name)
        result
      rescue Exception => e
        raise e.class, "* ERROR:\n~$zif.write_file~ for #{file_name} failed.\n#{e}\n"
      end

      def append_file(file_name, text)
        result = @ffi_file.append(file_name, text)
        hotload_on_write_file(file_name)
        result
      rescue Exception => e
        raise e.class, "* ERROR:\n~$zif.append_file~ for #{file_name} failed.\n#{e}\n"
      end

      def write_file_root(file_name, text)
        result = @ffi_file.write_root(file_name, text)
        hotload_on_write_file(file_name)
        result
      end

      def append_file_root(file_name, text)
        result = @ffi_file.append_root(file_name, text)
        hotload_on_write_file(file_name)
        result
      end

      def stat_file(path)
        @ffi_file.stat(path)
      end

      def list_files(dir)
        @ffi_file.list_in_game_dir(dir)
      end

      def delete_file(path)
        @ffi_file.delete_in_game_dir(path)
      end

      def delete_file_if_exist(path)
        return nil unless stat_file(path)

        delete_file(path)
      end

      def delete_file_if_exist?(path)
        delete_file_if_exist(path)
        true
      end

      # [pixels, width, height], each pixel one Integer with red in its lowest byte;
      # nil when the image can't be read.
      def load_image(file_name)
        @ffi_file.load_image(file_name)
      end

      def get_pixels(path)
        pixels, w, h = load_image(path)
        { pixels: pixels, w: w, h: h }
      end

      def get_game_dir
        (@ffi_file.get_game_dir || "").strip.gsub("//", "/")
      end

      def get_base_dir
        (@ffi_file.get_base_dir || "").strip
      end

      # The game directory as a path inside the virtual file system.
      def get_relative_game_dir
        game_dir = get_game_dir
        base_dir = get_base_dir
        game_dir = game_dir[base_dir.length..-1] if !base_dir.empty? && game_dir.start_with?(base_dir)
        game_dir = game_dir[2..-1] if game_dir.start_with?("./") || game_dir.start_with?(".\\")
        game_dir
      end

      def get_game_dir_url(additional_directories = "")
        "file://#{expand_path(join_path(@ffi_file.game_dir_real_path, additional_directories))}".gsub(" ", "%20")
      end

      # Both open in the system's own viewer (through openurl, which starts it with an
      # argument list, never a shell command line).
      def open_game_dir
        openurl(get_game_dir_url)
      end

      def open_docs
        openurl(get_game_dir_url("../docs/docs.html"))
      end

      def game_directory(file_name)
        directory = production? ? "" : (cli_arguments[:quartzvale] || "mygame")
        join_path(directory, file_name.to_s.start_with?("/") ? file_name.to_s[1..-1] : file_name.to_s)
      end

      def get_game_id
        text = read_file("metadata/game_metadata.txt") || "gameid=hello-SDL"
        line = text.split("\n").find { |l| l.strip.start_with?("gameid=") } || "gameid=hello-SDL"
        line.strip.split("=", 2)[1].to_s.strip
      end

      # Writing a file the game watches for commands makes the next check immediate.
      def hotload_on_write_file(name)
        @mailbox_if_needed = :force if name.to_s.include?("mailbox.rb")
      end

      private

      # "." and ".." resolved, without touching the disk.
      def expand_path(path)
        parts = []
        path.split("/").each do |part|
          next if part.empty? || part == "."

          part == ".." ? parts.pop : parts << part
        end
        "/#{parts.join('/')}"
      end

      def join_path(left, right)
        return right.to_s if left.to_s.empty?
        return left.to_s if right.to_s.empty?

        right = right.to_s
        right = right[1..-1] while right.start_with?("/")
        "#{left.to_s.chomp('/')}/#{right}"
      end
    end
  end
end
