module ZIF
  class Runtime
    # High-definition sprites come as variants named "ship@200.png" beside "ship.png".
    # Start-up asks get_texture_atlas once for every sprite that has variants and gives
    # the answer to the sprite packer, which picks the variant for the window's scale.
    module TextureAtlas
      SCALES = [100, 125, 150, 200, 250, 300, 400].freeze
      # A missing variant falls back to the one below it, in this order.
      FALLBACKS = [[125, 100], [150, 100], [200, 100], [250, 125], [300, 150], [400, 200]].freeze

      def get_texture_atlas(sprites_directory)
        directory = __atlas_directory__(sprites_directory)
        debug = cli_arguments.key?(:debug_texture_atlases)
        if debug
          puts "* DETERMINING TEXTURE ATLASES - Begin: #{Time.now}"
          puts "* DETERMINING TEXTURE ATLASES - Search Directory: #{directory}"
        end
        files = []
        __atlas_collect__(directory, files)
        atlas = __atlas_entries__(directory, files.map { |stat| __atlas_describe__(directory, stat[:path]) })
        puts "* DETERMINING TEXTURE ATLASES - End: #{Time.now}" if debug
        atlas
      end

      private

      def __atlas_directory__(directory)
        directory = directory.to_s.strip
        directory = "sprites" if directory.empty? || directory == "." || directory == "./" || directory.include?("..")
        directory = directory[1..-1] if directory.start_with?("/")
        directory = directory[0..-2] if directory.end_with?("/")
        directory
      end

      def __atlas_collect__(directory, files)
        @ffi_file.list(directory).each do |name|
          path = __atlas_join__(directory, name)
          stat = @ffi_file.stat(path)
          next unless stat

          if stat[:file_type] == :directory
            __atlas_collect__(path, files) unless path.start_with?(".")
          else
            files << stat
          end
        end
      end

      def __atlas_describe__(directory, stat_path)
        slash = stat_path.rindex("/")
        dirname = slash ? stat_path[0...slash] : "."
        tokens = (slash ? stat_path[(slash + 1)..-1] : stat_path).split(".", -1)
        if tokens.length == 1
          basename, extension = tokens[0], ""
        elsif tokens.length == 2
          basename, extension = tokens[0].empty? ? [".#{tokens[1]}", ""] : tokens
        else
          basename, extension = tokens[0..-2].join("."), tokens[-1]
        end
        parts = basename.split("@", -1)
        atlas_basename, scale = case parts.length
                                when 1 then [basename, 100]
                                when 2 then [parts[0], parts[1].to_i.to_s == parts[1] ? parts[1].to_i : 100]
                                end
        # The search directory is a prefix of every path found, removed from the front only.
        path = stat_path.start_with?(directory) ? stat_path[directory.length..-1] : stat_path
        path = path[1..-1] if path.start_with?("/")
        { path: path, dirname: dirname, basename: basename, atlas_basename: atlas_basename,
          atlas_scale_enum: scale, extension: extension }
      end

      def __atlas_entries__(directory, descriptions)
        atlas = {}
        descriptions.each do |description|
          next unless description[:atlas_scale_enum] == 100

          related = descriptions.select do |other|
            other[:dirname] == description[:dirname] && other[:atlas_basename] == description[:atlas_basename]
          end
          next if related.length < 2

          variants = {}
          SCALES.each { |scale| variants[scale] = related.find { |other| other[:atlas_scale_enum] == scale } }
          FALLBACKS.each { |scale, fallback| variants[scale] ||= variants[fallback] }
          entry = (atlas[__atlas_join__(directory, description[:path])] ||= {})
          SCALES.each do |scale|
            entry[:"texture_#{scale}"] = __atlas_join__(directory, variants[scale][:path])
            entry[:"texture_#{scale}_scale_enum"] = variants[scale][:atlas_scale_enum]
          end
        end
        atlas
      end

      # Joined with one slash between the parts, as the file bindings spell paths.
      def __atlas_join__(directory, name)
        return name if directory.empty?

        "#{directory.end_with?('/') ? directory[0..-2] : directory}/#{name.start_with?('/') ? name[1..-1] : name}"
      end
    end
  end
end
